#!/usr/bin/env bash
# Checks the site generator on its own: the files a site needs, valid and
# unique 8.3 spool names in pairs, LF line ends in the spool, list files
# without blank lines, message sizes for --size-kb, and the same bytes for
# the same seed.
#
#   bash bench/selftest.sh [KELVAR_GEN]
#
# Without an argument the generator is compiled from bench/gen_site.cpp.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvar-gen-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

GEN=${1:-}
if [ -z "$GEN" ]; then
  GEN=$WORK/kelvar_gen
  c++ -std=c++20 -O2 -Wall -Wextra -o "$GEN" "$ROOT/bench/gen_site.cpp" || exit 2
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

gen() { "$GEN" "$@" >/dev/null || fail "kelvar_gen $* exited $?"; }

# --- a default site
S=$WORK/site
gen --dir "$S" --jobs 600 --spam-entries 20000 --seed 7 --orphans 3 --fix --paranoid
for f in kelvar.cfg site.cfg accept.cfg reject.cfg listserv.cfg spam.cfg body.cfg subject.cfg; do
  [ -s "$S/$f" ] || fail "$f missing or empty"
done
for d in spool work save unknown; do [ -d "$S/$d" ] || fail "folder $d missing"; done

[ "$(wc -l <"$S/kelvar.cfg")" -eq 14 ] && pass "kelvar.cfg has 14 lines" || fail "kelvar.cfg line count"
[ "$(grep -c $'\r$' "$S/kelvar.cfg")" -eq 14 ] && pass "kelvar.cfg lines end in CR LF" || fail "kelvar.cfg line ends"
sed -n '9p;11p' "$S/kelvar.cfg" | tr -d '\r' | paste -sd' ' | grep -qx 'fix yes' && pass "--fix and --paranoid reach lines 9 and 11" \
  || fail "lines 9/11 of kelvar.cfg"
grep -qx "drive c = $S" "$S/site.cfg" && grep -qx 'bounce-delay = 0' "$S/site.cfg" && pass "site.cfg maps c: to the site" \
  || fail "site.cfg content"

for f in accept reject listserv spam body subject; do
  if grep -qE $'^\r?$' "$S/$f.cfg"; then fail "$f.cfg has a blank line"; fi
done
pass "no list file has a blank line"
[ "$(wc -l <"$S/spam.cfg")" -eq 20000 ] && pass "spam.cfg has the asked 20000 entries" || fail "spam.cfg count $(wc -l <"$S/spam.cfg")"
[ "$(wc -l <"$S/body.cfg")" -eq 1000 ] && [ "$(wc -l <"$S/subject.cfg")" -eq 300 ] && pass "body.cfg 1000, subject.cfg 300 entries" \
  || fail "body/subject counts"
[ "$(wc -l <"$S/accept.cfg")" -eq 50 ] && pass "accept.cfg has 50 users" || fail "accept.cfg count"
dup=$(cat "$S/accept.cfg" "$S/reject.cfg" | tr -d '\r' | sort | uniq -d)
[ -z "$dup" ] && pass "accept.cfg and reject.cfg share no name" || fail "names in both lists: $dup"
grep -c '@' "$S/spam.cfg" | { read -r n; [ "$n" -lt 20000 ] && [ "$n" -gt 18000 ]; } && pass "spam.cfg mixes addresses and some bare domains" \
  || fail "spam.cfg address/domain mix"

cd "$S/spool" || exit 2
bad=$(ls | grep -vE '^[A-Z0-9]{1,8}\.[XD]$' || true)
[ -z "$bad" ] && pass "every spool name is a valid 8.3 name ending .X or .D" || fail "bad names: $(echo "$bad" | head -3)"
[ -z "$(ls | tr 'a-z' 'A-Z' | sort | uniq -d)" ] && pass "spool names unique without regard to case" || fail "duplicate names"
nx=$(ls | grep -c '\.X$'); nd=$(ls | grep -c '\.D$')
[ "$nx" -eq 602 ] && [ "$nd" -eq 601 ] && pass "600 pairs plus 3 orphans (2 X., 1 D.)" || fail "counts X=$nx D=$nd"
unpaired=$(ls | sed 's/\.[XD]$//' | sort | uniq -u | wc -l)
[ "$unpaired" -eq 3 ] && pass "exactly the orphans are unpaired" || fail "$unpaired unpaired names"
[ -z "$(grep -l $'\r' -- * | head -1)" ] && pass "spool files have LF line ends" || fail "CR in the spool"
badx=$(for f in *.X; do
  l1=$(head -1 "$f")
  case "$l1" in
    "#"*) first=$(sed -n 2p "$f") ;;
    *) first=$l1 ;;
  esac
  case "$first" in "U uucp uplink" | "U news uplink") ;; *) echo "$f" ;; esac
  grep -qE '^C (rmail [^ ]+|rnews)' "$f" || echo "$f"
done)
[ -z "$badx" ] && pass "X. files: U line first (after a # line), then a C rmail/rnews line" || fail "X. layout: $(echo "$badx" | head -3)"
nsurs=$(grep -l '^#' -- *.X | wc -l); nnor=$(grep -L '^R ' -- *.X | wc -l)
[ "$nsurs" -gt 0 ] && [ "$nnor" -gt 0 ] && pass "some X. files in the # layout ($nsurs), some without R line ($nnor)" || fail "layout mix"
badd=$(for f in *.D; do
  head -1 "$f" | grep -qE '^(From [^ ]+@[^ ]+ (Mon|Tue|Wed|Thu|Fri|Sat|Sun) |#! rnews )' || echo "$f"
  grep -qx '' "$f" || echo "$f"
done)
[ -z "$badd" ] && pass "D. files: envelope From line, header, blank line, body" || fail "D. layout: $(echo "$badd" | head -3)"
for what in 'http://[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+/' '<!--' 'name="[a-z.]+\.(exe|scr|pif|bat|lnk)"' 'charset="big5"' \
            'charset="gb2312"' '^Content-Transfer-Encoding: base64$' '\(may be forged\)' '^Precedence: bulk'; do
  n=$(grep -lE -- "$what" *.D | wc -l)
  [ "$n" -gt 0 ] && pass "$n messages with $what" || fail "no message with $what"
done
many=$(for f in *.D; do c=$(grep -c '^Received: ' "$f"); [ "$c" -ge 11 ] && echo "$f"; done | wc -l)
[ "$many" -gt 0 ] && pass "$many messages with 11 or more Received lines" || fail "no long headers"
multi=$(grep -lE '^C rmail [^ ]+ [^ ]+ [^ ]+' -- *.X | wc -l)
[ "$multi" -gt 0 ] && pass "$multi jobs with three or more recipients" || fail "no bulk jobs"
known=$(grep -h '^R ' -- *.X | cut -c3- | sort -u | tr 'A-Z' 'a-z' | grep -cxFf <(tr -d '\r' <"$S/spam.cfg"))
[ "$known" -gt 0 ] && pass "$known senders already on spam.cfg" || fail "no listed sender"
cd "$ROOT" || exit 2

# --- the same seed gives the same bytes; another seed does not
gen --dir "$WORK/a" --jobs 200 --spam-entries 3000 --seed 11 --drive /x
gen --dir "$WORK/b" --jobs 200 --spam-entries 3000 --seed 11 --drive /x
gen --dir "$WORK/c" --jobs 200 --spam-entries 3000 --seed 12 --drive /x
diff -r "$WORK/a" "$WORK/b" >/dev/null && pass "same seed, same site" || fail "same seed gave different sites"
diff -r "$WORK/a" "$WORK/c" >/dev/null && fail "another seed gave the same site" || pass "another seed, another site"

# --- two compilers, the same bytes (the order of evaluation is not left to them)
if command -v g++ >/dev/null && command -v clang++ >/dev/null; then
  g++ -std=c++20 -O2 -o "$WORK/gen-gcc" "$ROOT/bench/gen_site.cpp" &&
    clang++ -std=c++20 -O2 -o "$WORK/gen-clang" "$ROOT/bench/gen_site.cpp" || fail "compiling with g++ and clang++"
  "$WORK/gen-gcc" --dir "$WORK/gcc" --jobs 300 --spam-entries 3000 --orphans 2 --size-kb 4 --drive /x >/dev/null
  "$WORK/gen-clang" --dir "$WORK/clang" --jobs 300 --spam-entries 3000 --orphans 2 --size-kb 4 --drive /x >/dev/null
  diff -r "$WORK/gcc" "$WORK/clang" >/dev/null && pass "g++ and clang++ builds write the same site" \
    || fail "g++ and clang++ builds write different sites"
else
  echo "info: g++ or clang++ missing, the two-compiler check is skipped"
fi

# --- --size-kb makes every message about that size
gen --dir "$WORK/big" --jobs 30 --spam-entries 100 --size-kb 256
out=$(find "$WORK/big/spool" -name '*.D' -printf '%s\n' | awk '$1 < 262144 || $1 > 262144 + 4096 { n++ } END { print n + 0 }')
[ "$out" -eq 0 ] && pass "--size-kb 256: every D. file within 4 KB above 256 KB" || fail "$out D. files off size"

# --- --mix save-heavy --real-sizes: list mail of unlisted lists, sizes like real mail
gen --dir "$WORK/heavy" --jobs 1000 --spam-entries 1000 --seed 6 --mix save-heavy --real-sizes --manifest "$WORK/heavy.txt"
sizes=$(find "$WORK/heavy/spool" -name '*.D' -printf '%s\n' | sort -n)
median=$(sed -n 500p <<<"$sizes")
big=$(awk '$1 > 40960' <<<"$sizes" | wc -l)
[ "$median" -ge 3000 ] && [ "$median" -le 5500 ] && [ "$big" -gt 10 ] && pass "--real-sizes: median $median bytes, $big messages above 40 KB" \
  || fail "--real-sizes: median $median, $big above 40 KB"
lists=$(awk '$2 == "list"' "$WORK/heavy.txt" | wc -l)
owners=$(grep -h '^R owner-' "$WORK"/heavy/spool/*.X | cut -c3- | tr -d '\r' | sort -u | grep -cxFf <(tr -d '\r' <"$WORK/heavy/listserv.cfg"))
[ "$lists" -gt 300 ] && [ "$owners" -eq 0 ] && pass "--mix save-heavy: $lists list jobs, none from a list listserv.cfg names" \
  || fail "--mix save-heavy: $lists list jobs, $owners listed owners"

# --- --taken-every: the save and unknown folders already hold names of the spool
gen --dir "$WORK/taken" --jobs 30 --spam-entries 100 --seed 8 --taken-every 3
nt=$(ls "$WORK/taken/save" | wc -l); nu=$(ls "$WORK/taken/unknown" | wc -l)
lower=$(ls "$WORK/taken/save" | grep -c '^[a-z0-9]*\.d$')
inspool=$(ls "$WORK/taken/save" | tr 'a-z' 'A-Z' | while read -r f; do [ -e "$WORK/taken/spool/$f" ] && echo "$f"; done | wc -l)
[ "$nt" -eq 20 ] && [ "$nu" -eq 20 ] && [ "$lower" -eq 10 ] && [ "$inspool" -eq 20 ] && pass "--taken-every 3: 10 jobs' names in save and unknown, the D. names in lower case" \
  || fail "--taken-every 3: save $nt, unknown $nu, lower $lower, in spool $inspool"

# --- --kinds cycles through the given kinds
gen --dir "$WORK/kinds" --jobs 4 --kinds news,list --spam-entries 10
[ "$(grep -l '^U news' "$WORK"/kinds/spool/*.X | wc -l)" -eq 2 ] && pass "--kinds news,list gives two news jobs of four" || fail "--kinds"

# --- refusals
"$GEN" --dir "$S" --jobs 1 >/dev/null 2>&1 && fail "wrote into a non-empty folder" || pass "refuses a non-empty folder"
"$GEN" --dir "$WORK/x" --jobs -1 >/dev/null 2>&1 && fail "took --jobs -1" || pass "refuses a bad number"
"$GEN" --dir "$WORK/x" --action keep >/dev/null 2>&1 && fail "took --action keep" || pass "refuses a bad word"

# --- speed of the large site (shown, not judged)
t0=$(date +%s%N)
gen --dir "$WORK/ten" --jobs 10000
t1=$(date +%s%N)
echo "info: 10,000 jobs with 100,000 spam.cfg entries generated in $(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.2f", n / 1e9 }') s"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all generator checks passed"
