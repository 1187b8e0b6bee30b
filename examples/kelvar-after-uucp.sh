#!/bin/sh
# Run kelvar on a site after a UUCP exchange and pass on its exit status.
#
#   kelvar-after-uucp.sh SITE_DIR
#
# SITE_DIR holds kelvar.cfg, the list files and site.cfg.  Standard input is
# closed, so a fatal stop (which waits for Enter) never hangs an unattended run.
set -u
if [ $# -ne 1 ]; then
  echo "usage: kelvar-after-uucp.sh SITE_DIR" >&2
  exit 64
fi
site=$1
# The kelvar installed beside this script, so that cron's short PATH finds it.
if [ -z "${KELVAR:-}" ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  if [ -x "$here/kelvar" ]; then KELVAR=$here/kelvar; else KELVAR=kelvar; fi
fi
cd "$site" || { echo "kelvar-after-uucp: cannot enter $site" >&2; exit 66; }
"$KELVAR" </dev/null
status=$?
case $status in
  0) ;;
  1) echo "kelvar: configuration stop in $site (see the newest *.log)" >&2 ;;
  2) echo "kelvar: fatal stop in $site (see the newest *.log)" >&2 ;;
  3) echo "kelvar: cannot write the logs in $site" >&2 ;;
  4) echo "kelvar: another run is busy in $site" >&2 ;;
  5) echo "kelvar: the run ended but something failed in $site (see stderr above)" >&2 ;;
  *) echo "kelvar: ended with status $status in $site" >&2 ;;
esac
exit $status
