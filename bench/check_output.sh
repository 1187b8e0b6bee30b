#!/usr/bin/env bash
# The output guard: runs a kelvar binary on fixed generated sites and compares
# everything it writes with a reference, so that a change meant to make kelvar
# faster (or tidier) cannot change what it does.
#
#   bench/check_output.sh --record  REFDIR BINARY   make the reference
#   bench/check_output.sh --compare REFDIR BINARY   exit 1 with a diff on any difference
#
# Compared, per site: kelvar's exit status, the screen (stdout) and stderr,
# the run log, the cumulative logs (incoming.log, analyze.log, analyze2.log,
# ip.log, mailer.log, message.log, subject.log) and spam.cfg in full, and a
# listing of the site folder and of every spool folder (spool, work, save,
# unknown): name, size and a hash of the content, all three after masking
# (verdict.log and learned.log, newer than the first references, are left
# out of that listing).
# Masked everywhere: dates MM-DD-YYYY, times HH:MM:SS, the run-log name
# MMDDHHMM.log, the elapsed-time line, and the stamps of bounce and forward
# messages in their file names and contents.
#
# The sites are made by bench/gen_site.cpp (compiled here with c++, or
# $KELVAR_GEN) with fixed seeds, all with Paranoid on so that every diagnostic
# line is compared, under the fixed path /tmp/kelvar-check (or
# $KELVAR_CHECK_DIR, so that two guards can run at once; record and compare
# in the same one), so that paths in the logs match from run to run.  Exit
# status: 0 same, 1 different, 2 usage or set-up error (also when the
# generated sites differ from the ones the reference was made from: the
# generator changed, so record again).  A site the reference does not hold (it was
# recorded before the site was added) is skipped with one line on stderr.
set -u
export LC_ALL=C

usage() {
  sed -n '6,7p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
[ $# -eq 3 ] || usage
MODE=$1
REF=$2
BIN=$3
case "$MODE" in --record | --compare) ;; *) usage ;; esac
[ -x "$BIN" ] && [ -f "$BIN" ] || { echo "check_output: $BIN is not an executable file" >&2; exit 2; }
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
case "$REF" in /*) ;; *) REF=$PWD/$REF ;; esac
if [ "$MODE" = --compare ] && [ ! -d "$REF" ]; then
  echo "check_output: no reference in $REF (make one with --record)" >&2
  exit 2
fi

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CHECK=${KELVAR_CHECK_DIR:-/tmp/kelvar-check}
case "$CHECK" in /*) ;; *) CHECK=$PWD/$CHECK ;; esac
mkdir -p "$CHECK" || exit 2
# One guard at a time: the sites live under one fixed path.
if command -v flock >/dev/null; then
  exec 9>"$CHECK/.lock"
  flock -n 9 || { echo "check_output: another check is running in $CHECK" >&2; exit 2; }
fi

# --- the generator, compiled from this tree's source (cached by its hash)
if [ -n "${KELVAR_GEN:-}" ]; then
  GEN=$KELVAR_GEN
else
  sum=$(sha256sum "$ROOT/bench/gen_site.cpp" | cut -c1-16)
  GEN=$CHECK/kelvar_gen-$sum
  if [ ! -x "$GEN" ]; then
    c++ -std=c++20 -O2 -o "$GEN.tmp" "$ROOT/bench/gen_site.cpp" && mv "$GEN.tmp" "$GEN" \
      || { echo "check_output: cannot compile bench/gen_site.cpp" >&2; exit 2; }
  fi
fi

# name : generator options.  Seeds are fixed; never change them without
# recording new references.  saveheavy is list-heavy mail where nearly every job is
# saved or set aside; taken has files of the jobs' names in save and unknown
# already, so that those saves are copies over them.
SITES=(
  "main:--jobs 300 --seed 4242 --spam-entries 5000 --body-entries 400 --subject-entries 150 --paranoid --action save --unknown reject --fix --orphans 4"
  "delete:--jobs 120 --seed 77 --spam-entries 3000 --body-entries 300 --subject-entries 100 --paranoid --action delete --unknown accept"
  "bounce:--jobs 6 --seed 99 --spam-entries 2000 --paranoid --bounce serious --multi single --kinds html,clean,known,forged,list,plain-spam"
  "multi:--jobs 3 --seed 5 --spam-entries 2000 --paranoid --bounce silly --multi multi --kinds html,clean,plain-spam"
  "saveheavy:--jobs 400 --seed 606 --spam-entries 3000 --body-entries 300 --subject-entries 100 --paranoid --mix save-heavy --real-sizes --action save --unknown reject"
  "taken:--jobs 120 --seed 808 --spam-entries 3000 --body-entries 300 --subject-entries 100 --paranoid --mix save-heavy --action save --unknown reject --taken-every 3"
)
LOGS=(incoming.log analyze.log analyze2.log ip.log mailer.log message.log subject.log spam.cfg)

MASK=$CHECK/mask.sed
# A check folder other than the default shows as the default one, so that a
# reference recorded under /tmp/kelvar-check serves every folder.
printf 's#%s#/tmp/kelvar-check#g\n' "$(printf '%s' "$CHECK" | sed 's/[][\\.*^$#]/\\&/g')" >"$MASK"
cat >>"$MASK" <<'EOF'
s/\b[0-9]{8}\.log\b/MMDDHHMM.log/g
s/(Total running time:).*/\1 <elapsed>/
s/\b[0-9]{2}-[0-9]{2}-[0-9]{4}\b/MM-DD-YYYY/g
s/\b[0-9]{2}-[0-9]{2}-[0-9]{2}  ?[0-9]{1,2}:[0-9]{2}[ap]\b/MM-DD-YY  HH:MMa/g
s/\b[0-9]{2}:[0-9]{2}:[0-9]{2}\b/HH:MM:SS/g
s/\b[0-9]{5}([wW]\.(cmd|xqt|dat|CMD|XQT|DAT))\b/TTTTT\1/g
s/\b(D\.[A-Za-z0-9]{5})[0-9]{5}W\b/\1TTTTTW/g
s/^(        id )[0-9]{5} /\1TTTTT /
s/<[0-9]{14}@/<YYYYMMDDHHMMSS@/g
s/\b[0-9]{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4}\b/DD Mon YYYY/g
s/\b(Mon|Tue|Wed|Thu|Fri|Sat|Sun)\b/Day/g
EOF
mask() { sed -E -f "$MASK"; }

# Listing of one folder: masked name, size, hash of the masked content.  The
# files are masked in a scratch copy by one sed and hashed by one sha256sum,
# which keeps a folder of hundreds of jobs fast.
listing() {
  local dir=$1 label=$2 tmp=$CHECK/hash
  [ -d "$dir" ] || { echo "$label/ <no folder>"; return; }
  rm -rf "$tmp"
  mkdir -p "$tmp"
  find "$dir" -mindepth 1 -maxdepth 1 -type f -exec cp -t "$tmp" {} +
  (cd "$tmp" && find . -type f -exec sed -E -i -f "$MASK" {} + &&
    find . -type f -printf '%f\0' | xargs -0 -r sha256sum) >"$CHECK/hash.sums"
  # The size after masking: the elapsed-time line makes the run log's own
  # size vary from run to run.
  find "$tmp" -mindepth 1 -maxdepth 1 -type f -printf '%f\t%s\n' >"$CHECK/hash.sizes"
  find "$dir" -mindepth 1 -maxdepth 1 ! -type f -printf '%f\t<folder>\n' >>"$CHECK/hash.sizes"
  awk -F'\t' -v label="$label" '
    FILENAME == ARGV[1] { h = substr($0, 1, 16); n = substr($0, 67); sum[n] = h; next }
    { print label "/" $1 (($2 == "<folder>") ? "/ <folder>" : " " $2 " " sum[$1]) }
  ' "$CHECK/hash.sums" "$CHECK/hash.sizes" | mask | sort
  rm -rf "$tmp"
}

# A reference folder carries this mark; --record replaces only a folder that
# has it (or a new or empty one), never anything else.
MARK=.kelvar-check-reference
if [ "$MODE" = --record ] && [ -e "$REF" ] && [ ! -e "$REF/$MARK" ] && [ -n "$(ls -A "$REF" 2>/dev/null)" ]; then
  echo "check_output: $REF exists and is not a reference made by this script; give a new folder" >&2
  exit 2
fi

OUT=$CHECK/out
rm -rf "$OUT"
mkdir -p "$OUT"
echo "output reference of bench/check_output.sh" >"$OUT/$MARK"
for entry in "${SITES[@]}"; do
  name=${entry%%:*}
  opts=${entry#*:}
  # A reference made before a site was added cannot judge it: say so and go on.
  if [ "$MODE" = --compare ] && [ ! -d "$REF/$name" ]; then
    echo "check_output: $name: not in $REF (recorded before the site was added); skipped" >&2
    continue
  fi
  site=$CHECK/$name
  o=$OUT/$name
  mkdir -p "$o/logs"
  rm -rf "$site"
  # shellcheck disable=SC2086  # the options are words
  "$GEN" --dir "$site" $opts >/dev/null || { echo "check_output: kelvar_gen failed for $name" >&2; exit 2; }
  {
    for d in . spool; do listing "$site/$d" "$d"; done
  } >"$o/input.txt"
  if [ "$MODE" = --compare ] && ! diff -q "$REF/$name/input.txt" "$o/input.txt" >/dev/null 2>&1; then
    echo "check_output: the generated site '$name' differs from the one the reference was made from" >&2
    echo "(the generator or its options changed): record a new reference with the old binary" >&2
    diff -u "$REF/$name/input.txt" "$o/input.txt" 2>&1 | head -20 >&2
    exit 2
  fi

  echo "check_output: $name: running $BIN" >&2
  rc=0
  if command -v timeout >/dev/null; then
    (cd "$site" && timeout 900 "$BIN" </dev/null >"$CHECK/$name.stdout" 2>"$CHECK/$name.stderr") || rc=$?
  else
    (cd "$site" && "$BIN" </dev/null >"$CHECK/$name.stdout" 2>"$CHECK/$name.stderr") || rc=$?
  fi
  echo "$rc" >"$o/exit.txt"
  mask <"$CHECK/$name.stdout" >"$o/screen.txt"
  mask <"$CHECK/$name.stderr" >"$o/stderr.txt"
  runlogs=$(find "$site" -maxdepth 1 -regextype posix-extended -regex '.*/[0-9]{8}\.log' | sort)
  if [ -z "$runlogs" ]; then
    echo "<no run log>" >"$o/runlog.txt"
  else
    # A run that ends in another minute than it started still has one log;
    # more than one would be a fault worth seeing.
    for l in $runlogs; do mask <"$l"; done >"$o/runlog.txt"
    [ "$(echo "$runlogs" | wc -l)" -eq 1 ] || echo "<$(echo "$runlogs" | wc -l) run logs>" >>"$o/runlog.txt"
  fi
  for l in "${LOGS[@]}"; do
    if [ -f "$site/$l" ]; then mask <"$site/$l" >"$o/logs/$l"; else echo "<missing>" >"$o/logs/$l"; fi
  done
  # verdict.log and learned.log are new records beside the old output: they
  # are left out of the site listing, so that the reference made before them
  # still holds for everything else.
  {
    for d in . spool work save unknown; do listing "$site/$d" "$d"; done
  } | grep -v -E '^\./(verdict|learned)\.log ' >"$o/listing.txt"
done

if [ "$MODE" = --record ]; then
  rm -rf "$REF"
  mkdir -p "$(dirname "$REF")"
  cp -r "$OUT" "$REF" || exit 2
  echo "check_output: reference recorded in $REF"
  exit 0
fi

DIFF=$CHECK/diff.txt
if diff -ru "$REF" "$OUT" >"$DIFF"; then
  echo "check_output: same output as the reference"
  exit 0
fi
lines=$(wc -l <"$DIFF")
head -300 "$DIFF"
[ "$lines" -le 300 ] || echo "... ($lines lines in all: $DIFF)"
echo "check_output: the output differs from the reference"
exit 1
