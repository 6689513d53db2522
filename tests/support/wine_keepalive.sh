#!/bin/sh
# wine_keepalive.sh - one idle wine program for the length of a test run under wine
#
#   wine_keepalive.sh start PIDFILE | stop PIDFILE
#
# Every test case runs as a wine process of its own. When the last one ends,
# wine's service processes end a few seconds later, and the next case starts
# them again, handing them its output pipe, which ctest then waits on: three
# seconds a case. An idle program started here, its output elsewhere, keeps
# the services running from the first case to the last. It waits for a line
# on a pipe from a sleep, so stop (or, at the latest, the sleep) ends it;
# stop returns once wine has ended.
set -u
pidfile=$2
case $1 in
  start)
    (sh -c 'echo $$ > "$0"; exec sleep 1200' "$pidfile" | wine cmd.exe /c "set /p line=") \
      </dev/null >/dev/null 2>&1 &
    # Wine and its services are up before the first case starts.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    if [ -s "$pidfile" ]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
    rm -f "$pidfile"
    # The services end with it. A window program started while they still
    # ran would share them, and with them their display (none).
    timeout 60 wineserver -w 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop PIDFILE" >&2
    exit 2
    ;;
esac
