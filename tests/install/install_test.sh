#!/usr/bin/env bash
# Installs kelvar into a scratch prefix and runs the example site from the
# installed files, as an operator following the README would.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/kelvar"
test -f "$scratch/prefix/share/man/man1/kelvar.1"
test -x "$scratch/prefix/bin/kelvar-uucp"
test -f "$scratch/prefix/share/man/man1/kelvar-uucp.1"
test -x "$scratch/prefix/bin/kelvar-after-uucp.sh"

# -p: the example jobs keep their times (settle-seconds leaves jobs made just now)
cp -rp "$scratch/prefix/share/doc/kelvar/site" "$scratch/site"
# As cron runs it: its short PATH, the wrapper by its installed path, and no
# KELVAR: the wrapper finds the kelvar installed beside it.
env -i PATH=/usr/bin:/bin HOME="$scratch" "$scratch/prefix/bin/kelvar-after-uucp.sh" "$scratch/site" >"$scratch/out" 2>&1 || {
  echo "the installed kelvar failed on the example site:"; cat "$scratch/out"; exit 1; }
grep -q ' OK! ' "$scratch/out"
# Without its one argument, or with a directory it cannot enter, the wrapper
# says so and exits with a status of its own, never one of kelvar's.
status=0; "$scratch/prefix/bin/kelvar-after-uucp.sh" >/dev/null 2>&1 || status=$?
test "$status" -eq 64 || { echo "the wrapper without SITE_DIR exited $status"; exit 1; }
status=0; "$scratch/prefix/bin/kelvar-after-uucp.sh" "$scratch/none" >/dev/null 2>&1 || status=$?
test "$status" -eq 66 || { echo "the wrapper on a missing SITE_DIR exited $status"; exit 1; }
grep -q ' SPAM! ' "$scratch/out"
ls "$scratch/site/save" | grep -qi '\.d$'
ls "$scratch/site/unknown" | grep -qi '\.d$'

# The example site sends nothing anywhere: bounce messages are off and the
# complaint address is under example.invalid.
if ls "$scratch/site/spool" | grep -qi 'w\.cmd$'; then
  echo "the example site wrote outgoing messages"; exit 1
fi
grep -qi '^complaint = .*@example\.invalid$' "$scratch/site/site.cfg"
# The operator commands work on the installed example and change nothing but dryrun.log.
cp -r "$scratch/prefix/share/doc/kelvar/site" "$scratch/fresh"
(cd "$scratch/fresh" && find . -type f | sort | xargs sha256sum) >"$scratch/before"
(cd "$scratch/fresh" && "$scratch/prefix/bin/kelvar" --check >/dev/null && "$scratch/prefix/bin/kelvar" --dry-run >/dev/null) || {
  echo "kelvar --check or --dry-run failed on the installed example site"; exit 1; }
(cd "$scratch/fresh" && rm dryrun.log && find . -type f | sort | xargs sha256sum) >"$scratch/after"
cmp -s "$scratch/before" "$scratch/after" || { echo "--check or --dry-run changed the site"; exit 1; }

# The manual page renders without a warning where groff is installed.
if command -v groff >/dev/null; then
  for page in kelvar kelvar-uucp; do
    warnings=$(groff -ww -z -man "$scratch/prefix/share/man/man1/$page.1" 2>&1)
    [ -z "$warnings" ] || { echo "groff ($page.1): $warnings"; exit 1; }
  done
fi
echo "install ok"
