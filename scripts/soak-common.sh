# Shared by soak-failover.sh and load-latency.sh (sourced, not run).

# A display for the web player: the caller's, else an Xvfb of our own (stopped on exit).
soak_display() {
  if [ -n "${DISPLAY:-}" ]; then
    return
  fi
  command -v Xvfb >/dev/null || { echo "$0: the web player needs Xvfb or a DISPLAY" >&2; exit 2; }
  local n
  for n in $(seq 140 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
  XVFB_PID=$!
  trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  sleep 1
}

soak_load_average() {
  cut -d' ' -f1-3 /proc/loadavg
}

# The logs folder and the generated plant ($SIGNALS signals, $ELEMENTS bound elements) in
# $LOGS/plant, its schema movies compiled with the build's korvel-swfc.
soak_plant() {
  mkdir -p "$LOGS"
  python3 scripts/gen-plant.py --signals "$SIGNALS" --elements "$ELEMENTS" --out "$LOGS/plant" \
    --swfc "$BUILD_DIR/tools/swf/korvel-swfc" >/dev/null
}
