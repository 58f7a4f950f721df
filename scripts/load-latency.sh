#!/usr/bin/env bash
# Load, latency and memory end to end: one simulator, 50 000 signals, 100 000 bound
# elements, 20 000 value updates and 50 events a second for 30 min, with the event and
# alarm windows open; once with the trace player and once with the web player (Xvfb).
# Measures the latency from the simulator's send to the movie variable write (median,
# 99th percentile, worst), the event loop's lateness, resident memory over time (the
# page processes too for the web player) and start-up to the first value.
#
#   scripts/load-latency.sh LOGDIR [--duration S] [--rate N] [--event-rate N]
#                           [--signals N] [--elements M] [--player trace|web|both]
#
# Each player's logs, probes, memory.tsv and summary.txt go to LOGDIR/<player>.
set -euo pipefail
cd "$(dirname "$0")/.."
LOGS=${1:?usage: $0 LOGDIR [options]}
shift
DURATION=1800 RATE=20000 EVENT_RATE=50 SIGNALS=50000 ELEMENTS=100000 PLAYERS="trace web"
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) DURATION=$2; shift 2 ;;
    --rate) RATE=$2; shift 2 ;;
    --event-rate) EVENT_RATE=$2; shift 2 ;;
    --signals) SIGNALS=$2; shift 2 ;;
    --elements) ELEMENTS=$2; shift 2 ;;
    --player) [ "$2" = both ] && PLAYERS="trace web" || PLAYERS=$2; shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
done
BUILD_DIR=${BUILD_DIR:-build}
. scripts/soak-common.sh
soak_plant
export QTWEBENGINE_DISABLE_SANDBOX=1
rc=0
for player in $PLAYERS; do
  mkdir -p "$LOGS/$player"
  if [ "$player" = web ]; then
    soak_display
    unset QT_QPA_PLATFORM
  else
    export QT_QPA_PLATFORM=offscreen
  fi
  echo "== $player player"
  echo "load average before: $(soak_load_average)" | tee "$LOGS/$player/loadavg.txt"
  "$BUILD_DIR/korvel-soak" load --sim "$BUILD_DIR/korvel-sim" --plant "$LOGS/plant" --logs "$LOGS/$player" \
    --duration "$DURATION" --rate "$RATE" --event-rate "$EVENT_RATE" --player "$player" \
    2>>"$LOGS/$player/soak-stderr.log" || rc=$?
  echo "load average after: $(soak_load_average)" | tee -a "$LOGS/$player/loadavg.txt"
done
exit $rc
