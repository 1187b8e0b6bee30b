#!/usr/bin/env bash
# Memory and time of kelvar on hostile input: one run per case on a fresh
# copy of the example site, under /usr/bin/time -v, with a printed table of
# peak resident set, wall time, exit code and how the jobs ended.
#
#   bash bench/memory.sh [KELVAR] [--quick] [--keep]
#
#   KELVAR   the program (default build/kelvar)
#   --quick  smaller files (a tenth), for a smoke run
#   --keep   keep the sites (in $KELVAR_MEMORY_DIR, default /tmp/kelvar-memory)
#   --only=A,B  run only the cases named (huge-line, accept-1m, body-cr, ...)
#
# Cases: a D. file that is one 200 MB line; a message with one 50 MB body
# line; accept.cfg of 1,000,000 entries (27 MB); spam.cfg and body.cfg of
# 30 MB; subject.cfg holding one 20 MB line; 50 MB bodies of lone CRs, of
# bare LFs and of ordinary text (the time per MB of the three should be
# alike).  Every site also holds one ordinary job, which must be screened.
# The screen goes to /dev/null: a file would measure the disk (a message of
# lone CRs has a screen line for each one).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KELVAR=$ROOT/build/kelvar
QUICK=0
KEEP=0
ONLY=
for a in "$@"; do
  case "$a" in
    --quick) QUICK=1 ;;
    --keep) KEEP=1 ;;
    --only=*) ONLY=",${a#--only=}," ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "memory.sh: unknown option $a" >&2; exit 64 ;;
    *) KELVAR=$(cd "$(dirname "$a")" && pwd)/$(basename "$a") ;;
  esac
done
[ -x "$KELVAR" ] || { echo "memory.sh: no program at $KELVAR" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "memory.sh: /usr/bin/time is needed for the peak resident set" >&2; exit 2; }
W=${KELVAR_MEMORY_DIR:-/tmp/kelvar-memory}
rm -rf "$W"
mkdir -p "$W"
MB=1048576
scale() { if [ "$QUICK" -eq 1 ]; then echo $(($1 / 10)); else echo "$1"; fi; }

# A fresh site in $W/$1: the example site's configuration and lists, an
# empty spool but for one ordinary job (UPL9999Z, sorted last).
site() {
  local s=$W/$1
  mkdir -p "$s"
  cp -a "$ROOT/examples/site/." "$s/"
  rm -f "$s"/spool/* "$s"/save/* "$s"/unknown/* "$s"/work/*
  sed -i "s|^drive c = .*|drive c = $s|" "$s/site.cfg"
  sed -i 's/^settle-seconds = .*/settle-seconds = 0/' "$s/site.cfg"  # jobs made just now
  cp "$ROOT/examples/site/spool/UPL0001A.D" "$s/spool/UPL9999Z.D"
  sed 's/0001A/9999Z/g' "$ROOT/examples/site/spool/UPL0001A.X" >"$s/spool/UPL9999Z.X"
  echo "$s"
}
# A job NAME in site $1 whose D. file is read from stdin.
job() {
  local s=$1 n=$2
  cat >"$s/spool/$n.D"
  sed "s/0001A/${n#UPL}/g" "$ROOT/examples/site/spool/UPL0001A.X" >"$s/spool/$n.X"
}
headers() {
  printf 'From tom@riverbend.example Mon Dec 21 09:14:02 2026\nFrom: tom@riverbend.example\n'
  printf 'To: alice@fernhill.example\nSubject: a long one\n\n'
}
bytes() { head -c "$1" /dev/zero | tr '\0' "$2"; }
text() {  # about $1 bytes of ordinary 70-character lines
  yes 'Could you check the quantities before Friday? The early potatoes too.' | head -c "$1"
}

ROWS=()
run_case() {  # name, site, what, size in bytes of the input the case is about
  local name=$1 s=$2 what=$3 size=$4 rc=0
  if [ -n "$ONLY" ] && [ "${ONLY#*,$name,}" = "$ONLY" ]; then rm -rf "$s"; return; fi
  (cd "$s" && /usr/bin/time -v -o "$W/$name.time" "$KELVAR" </dev/null >/dev/null 2>"$W/$name.err") || rc=$?
  local rss wall mb screened
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$W/$name.time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$W/$name.time" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
  mb=$(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1048576 }')
  # The ordinary job must have been judged to its end.
  if grep -q 'Finished proceesing UPL9999Z' "$s"/[0-9]*.log 2>/dev/null; then screened=yes; else screened=no; fi
  per=$(awk -v w="$wall" -v m="$mb" 'BEGIN { if (m > 0) printf "%.3f", w / m; else print "-" }')
  ROWS+=("$(printf '%-12s %-30s %7s %8s %8s %8s %4s %9s' "$name" "$what" "$mb" "$rss" "$wall" "$per" "$rc" "$screened")")
  [ "$KEEP" -eq 1 ] || rm -rf "$s"
}

s=$(site huge-line); bytes "$(scale $((200 * MB)))" x | job "$s" UPL0000A
run_case huge-line "$s" "D. file of one line" "$(scale $((200 * MB)))"

s=$(site body-line); { headers; bytes "$(scale $((50 * MB)))" y; printf '\n'; } | job "$s" UPL0000A
run_case body-line "$s" "one body line" "$(scale $((50 * MB)))"

n=$(scale 1000000)
s=$(site accept-1m); seq -f 'user%07g@fernhill.example' 1 "$n" >>"$s/accept.cfg"
run_case accept-1m "$s" "accept.cfg entries: $n" "$(stat -c %s "$s/accept.cfg")"

s=$(site spam-30m); seq "$(scale 1000000)" | awk '{ printf "spammer%07d@bulk%03d.example\n", NR, NR % 997 }' >>"$s/spam.cfg"
run_case spam-30m "$s" "spam.cfg addresses" "$(stat -c %s "$s/spam.cfg")"

s=$(site body-30m); seq "$(scale 1000000)" | awk '{ printf "www.offer%07d-deal.example\n", NR }' >>"$s/body.cfg"
run_case body-30m "$s" "body.cfg entries" "$(stat -c %s "$s/body.cfg")"

s=$(site subject-20m); { bytes "$(scale $((20 * MB)))" z; printf '\n'; } >>"$s/subject.cfg"
run_case subject-20m "$s" "subject.cfg, one long line" "$(stat -c %s "$s/subject.cfg")"

for kind in cr lf text; do
  s=$(site "body-$kind")
  size=$(scale $((50 * MB)))
  case $kind in
    cr) { headers; bytes "$size" '\r'; } | job "$s" UPL0000A; what="body of lone CRs" ;;
    lf) { headers; bytes "$size" '\n'; } | job "$s" UPL0000A; what="body of bare LFs" ;;
    text) { headers; text "$size"; } | job "$s" UPL0000A; what="body of 70-byte lines" ;;
  esac
  run_case "body-$kind" "$s" "$what" "$size"
done

printf '%-12s %-30s %7s %8s %8s %8s %4s %9s\n' case input MB "RSS MB" "wall s" "s/MB" exit screened
printf '%s\n' "${ROWS[@]}"
echo "(MB = 2^20 bytes of the input named; RSS MB = peak resident set of the run;"
echo " s/MB = wall time per MB of that input; screened = the ordinary job beside it was judged)"
[ "$KEEP" -eq 1 ] && echo "sites kept in $W"
