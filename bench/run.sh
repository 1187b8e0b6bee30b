#!/usr/bin/env bash
# The benchmark: builds kelvar and the site generator (Release, in
# build-bench/), generates the benchmark sites, runs kelvar once on a fresh
# copy of each, measures the I/O floor of the same spool, and prints a table.
# The copy is synced to disk before kelvar starts and again before the floor
# is timed, so that both meet a spool that has been on disk for a while.
#
#   bash bench/run.sh [--quick] [--keep] [--no-strace] [--only SITE]
#
#   --quick      small sites, for a smoke run
#   --keep       keep the run copies (build-bench/run/SITE) for a look at the logs
#   --no-strace  skip the count of system calls (a second, untimed run under
#                strace -c -f on another copy; skipped too where strace is missing)
#   --only SITE  run only the site SITE (may be given more than once)
#
# KELVAR_BENCH_DIR names another build folder than build-bench/ (for two
# benchmarks at once).
#
# Sites (full run):
#   jobs-1k    1,000 jobs, spam.cfg 100,000 entries, body.cfg 1,000, subject.cfg 300
#   jobs-10k   10,000 jobs, the same lists
#   mb-100     100 jobs of 1 MB each, the same lists
#   save-heavy 6,000 jobs of real mail's sizes (median about 4 KB, a tail to
#              100 KB), mostly list mail of lists listserv.cfg does not name:
#              nearly every job is saved or set aside (Unknown reject)
#   save-nosync the same site with sync-saves = no in site.cfg: the cost of
#              syncing the saved copies before the spool files go
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${KELVAR_BENCH_DIR:-$ROOT/build-bench}
case "$B" in /*) ;; *) B=$PWD/$B ;; esac
QUICK=0
KEEP=0
STRACE=1
ONLY=()
while [ $# -gt 0 ]; do
  a=$1
  shift
  case "$a" in
    --only) [ $# -gt 0 ] || { echo "run.sh: --only needs a site name" >&2; exit 64; }
            ONLY+=("$1"); shift ;;
    --quick) QUICK=1 ;;
    --keep) KEEP=1 ;;
    --no-strace) STRACE=0 ;;
    -h | --help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $a (use --quick, --keep, --no-strace or --only SITE)" >&2; exit 64 ;;
  esac
done

echo "== building kelvar and kelvar_gen (Release) in $B"
mkdir -p "$B"
if ! cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DKELVAR_TESTS=OFF >"$B/configure.log" 2>&1; then
  cat "$B/configure.log"; exit 1
fi
JOBS=$(nproc 2>/dev/null || echo 4)
if ! cmake --build "$B" -j"$JOBS" --target kelvar >"$B/build.log" 2>&1; then
  tail -40 "$B/build.log"; exit 1
fi
KELVAR=$B/kelvar
if [ -d "$B/bench" ]; then  # the top level includes bench/
  cmake --build "$B" -j"$JOBS" --target kelvar_gen >>"$B/build.log" 2>&1 || { tail -40 "$B/build.log"; exit 1; }
  GEN=$B/kelvar_gen
else  # not yet: build the generator on its own
  { cmake -S "$ROOT/bench" -B "$B/gen" -DCMAKE_BUILD_TYPE=Release && cmake --build "$B/gen" -j"$JOBS"; } \
    >>"$B/build.log" 2>&1 || { tail -40 "$B/build.log"; exit 1; }
  GEN=$B/gen/kelvar_gen
fi

if [ "$QUICK" -eq 1 ]; then
  SITES=("quick-100:--jobs 100 --spam-entries 10000 --seed 1"
         "quick-1k:--jobs 1000 --spam-entries 10000 --seed 2"
         "quick-mb:--jobs 10 --size-kb 1024 --spam-entries 10000 --seed 3"
         "quick-save:--jobs 600 --spam-entries 10000 --seed 6 --mix save-heavy --real-sizes --action save --unknown reject"
         "quick-nosync:--jobs 600 --spam-entries 10000 --seed 6 --mix save-heavy --real-sizes --action save --unknown reject")
else
  SITES=("jobs-1k:--jobs 1000 --seed 1"
         "jobs-10k:--jobs 10000 --seed 2"
         "mb-100:--jobs 100 --size-kb 1024 --seed 3"
         "save-heavy:--jobs 6000 --seed 6 --mix save-heavy --real-sizes --action save --unknown reject"
         "save-nosync:--jobs 6000 --seed 6 --mix save-heavy --real-sizes --action save --unknown reject")
fi
# site.cfg lines a site adds to what the generator writes
declare -A SITE_CFG=(["save-nosync"]="sync-saves = no" ["quick-nosync"]="sync-saves = no")

TIME=/usr/bin/time
if [ ! -x "$TIME" ]; then
  echo "note: /usr/bin/time is missing; wall times come from the shell's clock and peak RSS is not measured"
  TIME=
fi

if [ "$STRACE" -eq 1 ] && ! command -v strace >/dev/null; then
  echo "note: strace is missing; system calls per job are not counted"
  STRACE=0
fi

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
# "0:01.23" or "1:02:03" (h:mm:ss) from time -v, in seconds
clock_secs() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f", s }' <<<"$1"; }

mkdir -p "$B/sites" "$B/run" "$B/floor" "$B/logs"
ROWS=()
NOTES=()
for entry in "${SITES[@]}"; do
  name=${entry%%:*}
  opts=${entry#*:}
  if [ ${#ONLY[@]} -gt 0 ] && ! printf '%s\n' "${ONLY[@]}" | grep -qx -- "$name"; then continue; fi
  site=$B/sites/$name
  run=$B/run/$name
  floor=$B/floor/$name

  echo "== $name: generating ($opts)"
  rm -rf "$site"
  t0=$(now)
  # shellcheck disable=SC2086  # the options are words
  "$GEN" --dir "$site" --drive "$run" $opts | sed 's/^/   /'
  echo "   generated in $(secs "$t0" "$(now)") s"
  if [ -n "${SITE_CFG[$name]:-}" ]; then
    echo "${SITE_CFG[$name]}" >>"$site/site.cfg"
    echo "   site.cfg: ${SITE_CFG[$name]}"
  fi
  jobs=$(find "$site/spool" -name '*.X' | wc -l)
  mb=$(find "$site/spool" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1048576 }')

  echo "== $name: kelvar"
  rm -rf "$run"
  cp -a "$site" "$run"
  sync
  rc=0
  rss=-
  t0=$(now)
  if [ -n "$TIME" ]; then
    (cd "$run" && "$TIME" -v -o "$B/logs/$name.time" "$KELVAR" </dev/null >/dev/null 2>"$B/logs/$name.stderr") || rc=$?
    t1=$(now)
    wall=$(clock_secs "$(sed -n 's/.*Elapsed (wall clock) time[^:]*: //p' "$B/logs/$name.time")")
    rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$B/logs/$name.time")
    # time -v counts in hundredths; a shorter run takes the shell clock's reading
    if awk -v w="$wall" 'BEGIN { exit !(w < 0.1) }'; then wall=$(secs "$t0" "$t1"); fi
  else
    (cd "$run" && "$KELVAR" </dev/null >/dev/null 2>"$B/logs/$name.stderr") || rc=$?
    wall=$(secs "$t0" "$(now)")
  fi
  [ "$rc" -eq 0 ] || NOTES+=("kelvar exited $rc on $name (stderr: $B/logs/$name.stderr)")
  log=$(find "$run" -maxdepth 1 -regextype posix-extended -regex '.*/[0-9]{8}\.log' | head -1)
  [ -n "$log" ] || NOTES+=("no run log in $run: kelvar did not run the site")

  echo "== $name: I/O floor (cp -r of the spool, then every copied file read once)"
  rm -rf "$floor"
  mkdir -p "$floor"
  sync
  t0=$(now)
  cp -r "$site/spool" "$floor/"
  find "$floor" -type f -exec cat {} + >/dev/null
  fsec=$(secs "$t0" "$(now)")
  rm -rf "$floor"
  [ "$KEEP" -eq 1 ] || rm -rf "$run"

  # System calls per job: kelvar once more, untimed, under strace on a fresh copy.
  calls=-
  if [ "$STRACE" -eq 1 ]; then
    echo "== $name: system calls (strace -c -f)"
    rm -rf "$run.strace"
    cp -a "$site" "$run.strace"
    sed -i "s|^drive c = .*|drive c = $run.strace|" "$run.strace/site.cfg"
    sync
    (cd "$run.strace" && strace -c -f -o "$B/logs/$name.strace" "$KELVAR" </dev/null >/dev/null 2>&1) || true
    calls=$(awk -v j="$jobs" '$NF == "total" { c = $4 + 0; if (j > 0) printf "%.1f", c / j }' "$B/logs/$name.strace")
    [ -n "$calls" ] || { calls=-; NOTES+=("strace gave no count on $name ($B/logs/$name.strace)"); }
    rm -rf "$run.strace"
  fi

  ROWS+=("$(awk -v n="$name" -v j="$jobs" -v mb="$mb" -v k="$wall" -v rss="$rss" -v f="$fsec" -v c="$calls" 'BEGIN {
    jps = k > 0 ? sprintf("%.1f", j / k) : "-"
    mbs = k > 0 ? sprintf("%.2f", mb / k) : "-"
    ratio = f > 0 ? sprintf("%.1f", k / f) : "-"
    printf "%-11s %7d %8.1f %10.2f %9s %8s %8s %8.3f %8s %9s", n, j, mb, k, jps, mbs, rss, f, ratio, c }')")
done

echo
HEADER=$(printf "%-11s %7s %8s %10s %9s %8s %8s %8s %8s %9s" site jobs MB "kelvar s" "jobs/s" "MB/s" "RSS MB" "floor s" ratio "calls/job")
{
  echo "$HEADER"
  printf '%s\n' "${ROWS[@]}"
} | tee "$B/results.txt"
echo "(MB = 2^20 bytes of spool; RSS MB = kelvar's peak resident set; ratio = kelvar s / floor s;"
echo " calls/job = system calls of the whole run under strace -c -f, divided by the jobs)"
for n in "${NOTES[@]+"${NOTES[@]}"}"; do echo "note: $n"; done
echo "table saved in $B/results.txt"
