#!/usr/bin/env bash
# Failover soak: two simulators on loopback serving the same plant and event stream, the
# one the client uses killed (SIGKILL) every 30 s for 10 min while 20 000 value updates
# and 50 events a second flow. After each reconnection the client is compared with the
# surviving server held still: every bound element, the current events, the alarms.
#
#   scripts/soak-failover.sh LOGDIR [--duration S] [--kill-every S] [--rate N]
#                            [--event-rate N] [--signals N] [--elements M] [--player trace|web]
#
# Logs (simulators, client, summary.txt) go to LOGDIR. Exit 0 when nothing was stale, lost
# or duplicated; the summary also gives the timing verdicts. BUILD_DIR (default build)
# names the build.
set -euo pipefail
cd "$(dirname "$0")/.."
LOGS=${1:?usage: $0 LOGDIR [options]}
shift
DURATION=600 KILL_EVERY=30 RATE=20000 EVENT_RATE=50 SIGNALS=20000 ELEMENTS=40000 PLAYER=trace
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) DURATION=$2; shift 2 ;;
    --kill-every) KILL_EVERY=$2; shift 2 ;;
    --rate) RATE=$2; shift 2 ;;
    --event-rate) EVENT_RATE=$2; shift 2 ;;
    --signals) SIGNALS=$2; shift 2 ;;
    --elements) ELEMENTS=$2; shift 2 ;;
    --player) PLAYER=$2; shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
done
BUILD_DIR=${BUILD_DIR:-build}
. scripts/soak-common.sh
soak_plant
if [ "$PLAYER" = web ]; then soak_display; else export QT_QPA_PLATFORM=offscreen; fi
export QTWEBENGINE_DISABLE_SANDBOX=1
echo "load average before: $(soak_load_average)" | tee "$LOGS/loadavg.txt"
rc=0
"$BUILD_DIR/korvel-soak" failover --sim "$BUILD_DIR/korvel-sim" --plant "$LOGS/plant" --logs "$LOGS" \
  --duration "$DURATION" --kill-every "$KILL_EVERY" --rate "$RATE" --event-rate "$EVENT_RATE" \
  --player "$PLAYER" 2>>"$LOGS/soak-stderr.log" || rc=$?
echo "load average after: $(soak_load_average)" | tee -a "$LOGS/loadavg.txt"
exit $rc
