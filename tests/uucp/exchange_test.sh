#!/usr/bin/env bash
# Two Taylor UUCP sites in a scratch folder, joined by a pipe port: "uplink"
# queues mail with uux, uucico carries it into the spool of "fernhill", whose
# uuxqt is held back, and kelvar-uucp screens fernhill's spool with kelvar.
# Checked: where every job ends (clean mail executed by uuxqt into a logging
# rmail, spam in save, the unknown recipient set aside, the bounce queued
# with uux, the news batch left to uuxqt), the map file, and that killing
# the bridge at random moments and running it again loses no job.
#
#   exchange_test.sh KELVAR KELVAR_UUCP SOURCE_DIR
set -euo pipefail
KELVAR=$(realpath "$1") BRIDGE=$(realpath "$2") SRC=$(realpath "$3")
UUX=$(command -v uux || true)
UUCICO=/usr/sbin/uucico
UUXQT=/usr/sbin/uuxqt
if [ -z "$UUX" ] || [ ! -x "$UUCICO" ] || [ ! -x "$UUXQT" ]; then
  echo "skipped: Debian's uucp (Taylor UUCP) is not installed"; exit 77
fi
if [ "$(id -u)" != 0 ]; then
  echo "skipped: Taylor's set-user-id programs write the spool as uucp, which needs root here"; exit 77
fi

T=$(mktemp -d /tmp/kelvar-uucp-test.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; echo "--- bridge output"; cat "$T/out" 2>/dev/null; exit 1; }

# --- two Taylor sites
for s in a b; do mkdir -p "$T/$s/spool" "$T/$s/pub" "$T/$s/lock"; done
taylor_config() { # DIR NODE
  cat >"$1/config" <<CFG
nodename $2
spool $1/spool
pubdir $1/pub
lockdir $1/lock
logfile $1/Log
statfile $1/Stats
debugfile $1/Debug
sysfile $1/sys
portfile $1/port
CFG
}
taylor_config "$T/a" uplink
taylor_config "$T/b" fernhill
cat >"$T/a/port" <<CFG
port pipe
type pipe
command $UUCICO -I $T/b/config -q -u uplink
CFG
cat >"$T/a/sys" <<CFG
system fernhill
time any
port pipe
chat ""
protocol t
commands rmail
command-path $T/bin-a
CFG
cat >"$T/b/port" <<CFG
port pipe
type pipe
command /bin/false
CFG
# fernhill runs rmail and rnews stand-ins that log what they were given.
mkdir -p "$T/bin"
cat >"$T/bin/rmail" <<SH
#!/bin/sh
PATH=/usr/bin:/bin
{ echo "rmail \$*"; grep -i '^Subject:' | head -n 1; } >>$T/mailbox
SH
cat >"$T/bin/rnews" <<SH
#!/bin/sh
PATH=/usr/bin:/bin
{ echo rnews; cat; } >>$T/newsbox
SH
# uplink's rmail logs what comes back to it: the bounces.
mkdir -p "$T/bin-a"
cat >"$T/bin-a/rmail" <<SH
#!/bin/sh
PATH=/usr/bin:/bin
{ echo "rmail \$*"; grep -i '^Subject:' | head -n 1; } >>$T/uplink-mailbox
SH
chmod 755 "$T/bin/rmail" "$T/bin/rnews" "$T/bin-a/rmail"
cat >"$T/b/sys" <<CFG
system uplink
time any
port pipe
chat ""
protocol t
commands rmail rnews
command-path $T/bin
CFG
: >"$T/mailbox"; : >"$T/newsbox"; : >"$T/uplink-mailbox"

# --- fernhill's kelvar site: the example site, an empty spool, bounces on
cp -r "$SRC/examples/site" "$T/site"
rm -f "$T/site/spool/"* "$T/site/save/"* "$T/site/unknown/"* "$T/site/work/"*
printf 'c:\\spool\nc:\\work\nc:\\save\nc:\\unknown\nsave\n2\nreject\nuplink\nfix\ncompare\nno\nserious\nsingle\n3\n' \
  >"$T/site/kelvar.cfg"
sed -i 's/^bounce-delay = .*/bounce-delay = 0/' "$T/site/site.cfg"
# The bridge hands over whole jobs only, and gives back what kelvar leaves.
sed -i 's/^settle-seconds = .*/settle-seconds = 0/' "$T/site/site.cfg"

# The site is run as the uucp user, as a node would run it: what the bridge
# gives back to Taylor must be readable by uuxqt.  kelvar and the bridge are
# copied where that user can run them, and kelvar comes first on PATH, then
# Taylor's programs.
mkdir -p "$T/path"
cp "$KELVAR" "$T/path/kelvar"
cp "$BRIDGE" "$T/path/kelvar-uucp"
KELVAR=$T/path/kelvar BRIDGE=$T/path/kelvar-uucp
chown -R uucp "$T"
export PATH="$T/path:/usr/bin:/usr/sbin:/bin:/sbin"
as_uucp() { setpriv --reuid=uucp --regid=uucp --clear-groups "$@"; }

queue() { # SUBJECT DATAFILE UUX-ARGS...
  local subject=$1 data=$2; shift 2
  sed -e "s/^Subject: .*/Subject: $subject/" "$data" | uux -I "$T/a/config" -p -r "$@" || fail "uux $*"
}
D=$SRC/examples/site/spool
queue clean-a "$D/UPL0001A.D" -a tom@riverbend.example 'fernhill!rmail' alice@fernhill.example
queue spam-b "$D/UPL0002B.D" -a deals@cheap-pills.example 'fernhill!rmail' bob@fernhill.example
queue unknown-c "$D/UPL0003C.D" -a news@wideworld.example 'fernhill!rmail' zed@fernhill.example
queue list-d "$D/UPL0004D.D" -a owner-gardening@lists.greenthumb.example 'fernhill!rmail' carol@fernhill.example
queue grade-b "$D/UPL0001A.D" -b -gC -a tom@riverbend.example 'fernhill!rmail' alice@fernhill.example
queue no-a "$D/UPL0001A.D" 'fernhill!rmail' alice@fernhill.example
queue two-rcpt "$D/UPL0001A.D" -a tom@riverbend.example 'fernhill!rmail' alice@fernhill.example carol@fernhill.example
queue local-rcpt "$D/UPL0001A.D" -a tom@riverbend.example 'fernhill!rmail' alice
queue quoted "$D/UPL0001A.D" -z -n -a 'Tom Example <tom@riverbend.example>' 'fernhill!rmail' alice@fernhill.example
printf '#! rnews 5\nhello\n' | uux -I "$T/a/config" -p -r 'fernhill!rnews' || fail "uux rnews"

"$UUCICO" -I "$T/a/config" -S fernhill || fail "uucico"
xs=$(ls "$T/b/spool/uplink/X." | wc -l)
[ "$xs" = 10 ] || fail "fernhill received $xs X. files, not 10"
echo "--- the X. files as fernhill's Taylor spool holds them"
for f in "$T/b/spool/uplink/X./"*; do echo "$(basename "$f"): $(tr '\n' '|' <"$f")"; done

# --- the bridge
(cd "$T/site" && as_uucp "$BRIDGE" -I "$T/b/config") >"$T/out" 2>&1 || fail "kelvar-uucp exited $?"
cat "$T/out" | grep '^kelvar-uucp:' || true

# Every mail job was taken (nine), the news batch was left to uuxqt.
grep -c ' take ' "$T/site/kelvar-uucp.map" | grep -qx 9 || fail "the map does not name nine taken jobs"
grep -q '^rnews' "$T/newsbox" || fail "uuxqt did not run the news batch"
# Clean mail was executed by uuxqt.
for s in clean-a list-d grade-b two-rcpt; do
  grep -q "^Subject: $s\$" "$T/mailbox" || fail "$s was not delivered"
done
grep -q '^rmail alice@fernhill.example carol@fernhill.example$' "$T/mailbox" || fail "two recipients not passed on"
# Spam is in save, not delivered; the unknown recipient is set aside.
grep -q "^Subject: spam-b" "$T/mailbox" && fail "spam was delivered"
grep -l '^Subject: spam-b' "$T/site/save/"*.D >/dev/null || fail "spam not in save"
grep -l '^Subject: unknown-c' "$T/site/unknown/"*.D >/dev/null || fail "the unknown recipient not set aside"
# The bounce to the spammer went to uux for the next exchange with uplink.
grep -rqs 'rmail deals@cheap-pills.example' "$T/b/spool/uplink/C." || fail "no bounce queued with uux"
# Each job ended where kelvar's verdict sent it: the map's outcome agrees with
# verdict.log's folder for every job.
while read -r _ _ verb name how where; do
  [ "$verb" = done ] || continue
  folder=$(awk -F'\t' -v n="$name" '$3 == n { f = $7 } END { print f }' "$T/site/verdict.log")
  case "$how $where" in
    "kept ") want='c:\spool' ;;
    "removed in save") want='c:\save' ;;
    "removed in unknown") want='c:\unknown' ;;
    *) fail "$name: unexpected outcome in the map: $how $where" ;;
  esac
  [ "$folder" = "$want" ] || fail "$name: the map says '$how $where', verdict.log '$folder'"
done <"$T/site/kelvar-uucp.map"
# Nothing left behind: Taylor's X. folder empty (uuxqt ran everything handed
# back), nothing held, no bridge job in the DOS spool.
[ -z "$(ls "$T/b/spool/uplink/X.")" ] || fail "X. files left: $(ls "$T/b/spool/uplink/X.")"
[ -z "$(ls "$T/b/spool/.Kelvar/uplink" 2>/dev/null)" ] || fail "X. files still held"
ls "$T/site/spool" | grep -qi '^U[0-9]*\.[XD]$' && fail "bridge jobs left in the DOS spool"
echo "--- the map file"; cat "$T/site/kelvar-uucp.map"

# Every job ended in exactly one place, once.
job_of() { # SUBJECT: the DOS name verdict.log gives the job
  awk -F'\t' -v s="$1" '{ sub(/\r$/, "") } $9 == s { n = $3 } END { print n }' "$T/site/verdict.log"
}
places() { # SUBJECT: where the job stands, one word per copy
  local n
  n=$(grep -c "^Subject: $1\$" "$T/mailbox" || true)
  for _ in $(seq 1 "$n"); do printf ' mailbox'; done
  grep -lqs "^Subject: $1\$" "$T/site/save/"*.D && printf ' save'
  grep -lqs "^Subject: $1\$" "$T/site/unknown/"*.D && printf ' unknown'
  grep -lqs "^Subject: $1\$" "$T/site/spool/"*.D && printf ' dos-spool'
  # A received job still in Taylor's spool: the data file an X. file names
  # (the bounces queued for uplink hold the spam's text too).
  local x f
  for x in "$T/b/spool/uplink/X./"X.* "$T/b/spool/.Kelvar/uplink/"X.*; do
    [ -f "$x" ] || continue
    f=$(awk '$1 == "F" { print $2; exit }' "$x")
    grep -qs "^Subject: $1\$" "$T/b/spool/uplink/D./$f" && printf ' taylor'
  done
  true
}
echo "--- where each job ended"
for s in clean-a spam-b unknown-c list-d grade-b no-a two-rcpt local-rcpt quoted; do
  name=$(job_of "$s")
  xname=$(awk -v n="$name" '$3 == "take" && $4 == n { print $6 }' "$T/site/kelvar-uucp.map")
  outcome=$(awk -v n="$name" '$3 == "done" && $4 == n { $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); print }' "$T/site/kelvar-uucp.map")
  where=$(places "$s")
  printf '%-11s %-14s %s %-18s%s\n' "$s" "$xname" "$name" "$outcome" "$where"
  case "$where" in " mailbox" | " save" | " unknown") ;; *) fail "$s ended in:$where" ;; esac
done

# --- a killed kelvar: a stand-in that dies the way a killed run can leave a
# job.  "half-removed" is saved and its X. file deleted, its D. file not yet
# (the order kelvar removes a job in); "lost-d" loses its D. file in the DOS
# spool.  The next run must finish the first as removed, not judge it again
# (kelvar would rebuild its X. file and deliver it), and screen the second.
mkdir -p "$T/stand"
cat >"$T/stand/kelvar" <<'SH'
#!/bin/bash
cd spool || exit 2
for x in U*.X; do
  d=${x%.X}.D
  if grep -q '^Subject: half-removed$' "$d"; then
    cp "$x" "$d" ../save/ && sync && rm "$x"
  elif grep -q '^Subject: lost-d$' "$d"; then
    rm "$d"
  fi
done
kill -9 $$
SH
chmod 755 "$T/stand/kelvar"
queue half-removed "$D/UPL0001A.D" -a tom@riverbend.example 'fernhill!rmail' alice@fernhill.example
queue lost-d "$D/UPL0001A.D" -a tom@riverbend.example 'fernhill!rmail' alice@fernhill.example
"$UUCICO" -I "$T/a/config" -S fernhill || fail "uucico (killed kelvar)"
# That exchange carried the bounce of the first run back to uplink, whose
# uucico starts uuxqt without waiting for it: wait for its rmail.
for _ in $(seq 1 100); do
  grep -q '^rmail deals@cheap-pills.example$' "$T/uplink-mailbox" && break
  sleep 0.2
done
grep -q '^rmail deals@cheap-pills.example$' "$T/uplink-mailbox" || fail "the bounce did not reach uplink"
set +e
(cd "$T/site" && PATH="$T/stand:$PATH" as_uucp "$BRIDGE" -I "$T/b/config") >"$T/out" 2>&1
status=$?
set -e
[ $status = 2 ] || fail "a killed kelvar: kelvar-uucp exited $status, not 2"
grep -q 'kelvar ended with status 137' "$T/out" || fail "the killed kelvar is not named"
(cd "$T/site" && as_uucp "$BRIDGE" -I "$T/b/config") >"$T/out" 2>&1 || fail "after a killed kelvar: kelvar-uucp exited $?"
[ "$(places half-removed)" = " save" ] || fail "half-removed ended in:$(places half-removed)"
[ "$(places lost-d)" = " mailbox" ] || fail "lost-d ended in:$(places lost-d)"
half=$(basename "$(grep -l '^Subject: half-removed$' "$T/site/save/"*.D)" .D)
grep -q "done $half removed in save\$" "$T/site/kelvar-uucp.map" || fail "half-removed ($half) is not recorded as removed in save"
! grep -q "	$half	" "$T/site/verdict.log" || fail "half-removed ($half) was judged again"

# --- released: the operator takes the spam back out of save with kelvar
# --release; the next run of the bridge gives it to Taylor for uuxqt.
spam=$(job_of spam-b)
(cd "$T/site" && as_uucp "$KELVAR" --release "$spam") >"$T/out" 2>&1 || fail "kelvar --release $spam"
(cd "$T/site" && as_uucp "$BRIDGE" -I "$T/b/config") >"$T/out" 2>&1 || fail "after a release: kelvar-uucp exited $?"
[ "$(places spam-b)" = " mailbox" ] || fail "the released spam-b ended in:$(places spam-b)"
grep -q "done $spam kept released\$" "$T/site/kelvar-uucp.map" || fail "the release is not in the map"

# --- killed at random moments: twelve more jobs, the bridge killed until a
# run ends by itself; then every job is delivered, in save or in unknown.
for i in $(seq 1 12); do
  case $((i % 3)) in
    0) queue "kill-$i" "$D/UPL0002B.D" -a deals@cheap-pills.example 'fernhill!rmail' bob@fernhill.example ;;
    1) queue "kill-$i" "$D/UPL0001A.D" -a tom@riverbend.example 'fernhill!rmail' alice@fernhill.example ;;
    2) queue "kill-$i" "$D/UPL0003C.D" -b -a news@wideworld.example 'fernhill!rmail' zed@fernhill.example ;;
  esac
done
"$UUCICO" -I "$T/a/config" -S fernhill || fail "uucico (second exchange)"
# timeout kills the whole process group: the bridge and the kelvar, uux or
# uuxqt it is running at that moment.
kills=0
for run in $(seq 1 8); do
  delay=$(awk -v s=$RANDOM 'BEGIN { srand(s); printf "%.3f", rand() * 2 }')
  set +e
  { (cd "$T/site" && timeout -s KILL "$delay" setpriv --reuid=uucp --regid=uucp --clear-groups "$BRIDGE" -I "$T/b/config") >"$T/out" 2>&1; } 2>/dev/null
  status=$?
  set -e
  [ $status = 137 ] && kills=$((kills + 1))
done
# Then runs that end by themselves, until one finds nothing left to finish
# (status 4: a killed run's kelvar has not quite died yet).
for run in $(seq 1 20); do
  set +e
  (cd "$T/site" && as_uucp "$BRIDGE" -I "$T/b/config") >"$T/out" 2>&1
  status=$?
  set -e
  [ $status = 4 ] && { sleep 0.5; continue; }
  [ $status = 0 ] || fail "kelvar-uucp exited $status after $kills kills"
  grep -q ' 0 taken, 0 given back, 0 removed' "$T/out" && break
done
sleep 0.5
lost=0
for i in $(seq 1 12); do
  # uuxqt itself may run a job again when it is killed after rmail ended and
  # before it removed the X. file: more than one copy in the mailbox is
  # Taylor's doing, a copy in the mailbox and in save would be the bridge's.
  where=$(places "kill-$i" | sed 's/\( mailbox\)\( mailbox\)*/\1/')
  case "$where" in
    " mailbox" | " save" | " unknown") ;;
    "") echo "kill-$i lost"; lost=$((lost + 1)) ;;
    *) echo "kill-$i ended in:$where"; lost=$((lost + 1)) ;;
  esac
done
[ $lost = 0 ] || fail "$lost jobs lost or run twice after $kills kills"
[ -z "$(ls "$T/b/spool/uplink/X.")" ] || fail "X. files left after the kills: $(ls "$T/b/spool/uplink/X.")"
ls "$T/site/spool" | grep -qi '^U[0-9]*\.[XD]$' && fail "bridge jobs left in the DOS spool after the kills"
echo "killed $kills times in 8 runs; no job lost"

# --- released by root: kelvar --release run as root makes the files anew as
# root's; the bridge, run as root too, gives them to Taylor's user, and
# uuxqt (which runs as uucp) delivers the job.
spam=$(job_of kill-3)
(cd "$T/site" && "$KELVAR" --release "$spam") >"$T/out" 2>&1 || fail "kelvar --release $spam as root"
(cd "$T/site" && "$BRIDGE" -I "$T/b/config") >"$T/out" 2>&1 || fail "after a release as root: kelvar-uucp exited $?"
[ "$(places kill-3)" = " mailbox" ] || fail "kill-3 released as root ended in:$(places kill-3)"
echo "exchange ok"
