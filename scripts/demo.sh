#!/usr/bin/env bash
# Installs what is missing, builds, then runs the simulator and the client on it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
B=${BUILD_DIR:-build}
"$B/korvel-sim" &
SIM=$!
trap 'kill $SIM 2>/dev/null || true' EXIT
"$B/korvel" "$@"
