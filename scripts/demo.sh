#!/usr/bin/env bash
# Installs what is missing, builds, then runs the simulator and the client on it.
# The client starts from its built-in standalone package: it connects to the simulator
# on 127.0.0.1:1600 and logs the demo operator in by itself.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) both run under a virtual
# X server (Xvfb) for KORVEL_DEMO_SECONDS (default 20) and the client saves a
# screenshot of the screen to KORVEL_SCREENSHOT (default <build>/demo-screenshot.png).
# Extra arguments go to the client (for example -w for an ordinary window).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
B=${BUILD_DIR:-build}
ROOT=$PWD

# The demo plant, and a short scenario: a welcome message, a trip report, a reconnect.
"$B/korvel-sim" --plant "$ROOT/demo/plant.json" --script "$ROOT/demo/scenario.txt" &
SIM=$!
trap 'kill $SIM 2>/dev/null || true; wait $SIM 2>/dev/null || true' EXIT

# The web engine refuses to run as root inside its sandbox.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  SECONDS_TO_RUN=${KORVEL_DEMO_SECONDS:-20}
  SHOT=${KORVEL_SCREENSHOT:-$ROOT/$B/demo-screenshot.png}
  case "$SHOT" in /*) ;; *) SHOT=$ROOT/$SHOT ;; esac
  rm -f "$SHOT"
  echo "demo: no display; running under Xvfb for ${SECONDS_TO_RUN} s"
  xvfb-run -a -s "-screen 0 1600x900x24" \
    "$B/korvel" --screenshot="$SHOT" --quit-after="$((SECONDS_TO_RUN * 1000))" "$@"
  if [ -f "$SHOT" ]; then
    echo "demo: screenshot of the screen: $SHOT"
  else
    echo "demo: no screenshot was saved" >&2
    exit 1
  fi
else
  "$B/korvel" "$@"
fi
