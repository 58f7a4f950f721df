#!/usr/bin/env bash
# Looks for the secrets in use (passwords, PINs, the web gateway's credentials) in
# everything a run writes: log lines, trace lines, standard output and error. Zero hits
# is the only good result.
#
#   scripts/secrets-scan.sh [--tests] [--demo] [--tree] [PATH...]
#
#   --tests   runs the test suite (ctest) with a scan copy of every client log and every
#             simulator log at the most talkative level (KORVEL_SCAN_LOG and
#             KORVEL_SCAN_SIM_LOG), then scans those copies and ctest's own log
#             (Testing/Temporary/LastTest.log)
#   --demo    runs the simulator (with --trace) and the client (debug log, trace player)
#             under a virtual X server for KORVEL_SCAN_DEMO_SECONDS (default 60): the
#             automatic login with a PIN (user login and dispatcher registration), a
#             control with its lock driven through the trace player's control channel,
#             the web gateway with a right and a wrong password, the logout when the
#             client closes; then scans the client log, the player's trace and both
#             programs' output
#   --tree    the committed tree (HEAD) and the built Debian package (when there is one) for
#             the literal secrets outside the places that must hold them
#   PATH...   further files or folders to scan (the soak's log folder, for example)
#
# Without an option or a path it does --tree. Environment: BUILD_DIR (default build),
# KORVEL_SCAN_CTEST_ARGS (further ctest arguments for --tests, e.g. "-R 'e2e|sim'"),
# KORVEL_SCAN_OUT (where the runs' logs go, default $BUILD_DIR/secrets-scan, emptied
# first). Exit status 0 for no hit, 1 for hits, 2 when a run could not be made.
#
# The secrets are the quoted texts of tests/support/ScanSecrets.h (made for these runs,
# they cannot occur by chance) and the demo operator's password of
# tests/support/DemoCredentials.h. Each is looked for as written, as hex bytes (with and
# without blanks, as a byte trace shows them) and URL-escaped, ignoring case. Hits are
# reported with the secret masked.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
B=${BUILD_DIR:-build}
case "$B" in /*) ;; *) B=$ROOT/$B ;; esac
OUT=${KORVEL_SCAN_OUT:-$B/secrets-scan}
case "$OUT" in /*) ;; *) OUT=$ROOT/$OUT ;; esac

run_tests=0 run_demo=0 run_tree=0
paths=()
for arg in "$@"; do
  case "$arg" in
    --tests) run_tests=1 ;;
    --demo) run_demo=1 ;;
    --tree) run_tree=1 ;;
    -h|--help) sed -n '2,30p' "$0"; exit 0 ;;
    -*) echo "secrets-scan: unknown option $arg" >&2; exit 2 ;;
    *) paths+=("$arg") ;;
  esac
done
if [ $run_tests = 0 ] && [ $run_demo = 0 ] && [ ${#paths[@]} = 0 ]; then run_tree=1; fi

rm -rf "$OUT"
mkdir -p "$OUT"
note() { echo "secrets-scan: $*"; }

# ---- the secrets and the scanner ------------------------------------------------------
SECRETS=$OUT/secrets.txt
sed -n 's/.*constexpr const char k[A-Za-z]*\[\] = "\([^"]*\)".*/\1/p' \
  tests/support/ScanSecrets.h tests/support/DemoCredentials.h > "$SECRETS"
[ -s "$SECRETS" ] || { echo "secrets-scan: no secrets found in tests/support" >&2; exit 2; }

# scan ALLOW_FILE PATH...: prints the hits, returns 1 when there are any. ALLOW_FILE
# lists path patterns (fnmatch, relative to the path given) where the secrets belong.
scan() {
  python3 - "$SECRETS" "$@" <<'EOF'
import fnmatch, os, sys, urllib.parse
secrets = [s for s in open(sys.argv[1], encoding="utf-8").read().split("\n") if s]
allow_file, targets = sys.argv[2], sys.argv[3:]
allow = []
if allow_file != "-":
    allow = [l.split("#")[0].strip() for l in open(allow_file, encoding="utf-8")]
    allow = [a for a in allow if a]
forms = []
for i, s in enumerate(secrets):
    b = s.encode("utf-8")
    for what, f in (("text", s), ("hex bytes", b.hex(" ")), ("hex", b.hex()),
                    ("URL-escaped", urllib.parse.quote(s, safe=""))):
        forms.append((i, what, f.lower().encode("utf-8"), len(f)))
hits = 0
files = 0
def scan_file(path, shown):
    global hits, files
    files += 1
    try:
        with open(path, "rb") as fh:
            data = fh.read()
    except OSError as e:
        print(f"secrets-scan: cannot read {shown}: {e}", file=sys.stderr)
        return
    low = data.lower()
    if not any(f in low for _, _, f, _ in forms):
        return
    for n, line in enumerate(low.split(b"\n"), 1):
        found = set()
        for i, what, f, size in forms:
            pos = line.find(f)
            if pos < 0 or i in found:
                continue
            found.add(i)
            hits += 1
            original = data.split(b"\n")[n - 1]
            masked = original[:pos] + b"<secret %d>" % (i + 1) + original[pos + size:]
            print(f"HIT {shown}:{n}: secret {i + 1} ({what}): "
                  + masked.decode("utf-8", "replace").strip()[:300])
for target in targets:
    base = target if os.path.isdir(target) else os.path.dirname(target)
    walk = [(target, os.path.basename(target))] if os.path.isfile(target) else []
    if os.path.isdir(target):
        for d, _, names in os.walk(target):
            for name in names:
                p = os.path.join(d, name)
                walk.append((p, os.path.relpath(p, target)))
    for p, rel in walk:
        if os.path.islink(p) or not os.path.isfile(p):
            continue
        if any(fnmatch.fnmatch(rel, a) for a in allow):
            continue
        scan_file(p, rel if os.path.isdir(target) else target)
print(f"secrets-scan: {files} files, {len(secrets)} secrets, {hits} hits", file=sys.stderr)
sys.exit(1 if hits else 0)
EOF
}

status=0
record() { if [ "$1" != 0 ]; then status=1; fi; }

# ---- (a) the test suite ---------------------------------------------------------------
if [ $run_tests = 1 ]; then
  note "running the test suite with scan copies of every log"
  [ -f "$B/build.ninja" ] || { echo "secrets-scan: no build in $B" >&2; exit 2; }
  export KORVEL_SCAN_LOG=$OUT/tests-client-logs.txt
  export KORVEL_SCAN_SIM_LOG=$OUT/tests-simulator-logs.txt
  set +e
  # KORVEL_SCAN_CTEST_ARGS narrows the run (for example "-R test_e2e"); the default is all.
  # The scan copy opens the client log's level gate (every level counts as enabled, so
  # that debug lines are built), which the two tests of that gate check: they are left out.
  # shellcheck disable=SC2086
  (cd "$B" && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ctest -j"$(nproc)" --timeout 600 \
     -E '^(ClientLogTest\.LevelIsCriticalUntilConfigured|DebugLog\.WatcherSeesLinesUpToItsLevelWhateverTheFileLevel)$' \
     ${KORVEL_SCAN_CTEST_ARGS:-} > "$OUT/ctest-output.txt" 2>&1)
  ctest_status=$?
  set -e
  unset KORVEL_SCAN_LOG KORVEL_SCAN_SIM_LOG
  tail -n 3 "$OUT/ctest-output.txt"
  [ $ctest_status = 0 ] || note "the test suite had failures (see $OUT/ctest-output.txt); scanning all the same"
  cp "$B/Testing/Temporary/LastTest.log" "$OUT/ctest-LastTest.log" 2>/dev/null || true
  set +e; scan - "$OUT/tests-client-logs.txt" "$OUT/tests-simulator-logs.txt" "$OUT/ctest-output.txt" \
    "$OUT/ctest-LastTest.log"; record $?; set -e
fi

# ---- (b) the demo at the debug level --------------------------------------------------
if [ $run_demo = 1 ]; then
  SECONDS_TO_RUN=${KORVEL_SCAN_DEMO_SECONDS:-60}
  [ -x "$B/korvel-sim" ] && [ -x "$B/korvel" ] || { echo "secrets-scan: build korvel and korvel-sim first" >&2; exit 2; }
  D=$OUT/demo            # what the run writes: scanned
  IN=$OUT/demo-input     # what it is given (the plant, client.ini): not scanned
  mkdir -p "$D/work" "$IN"
  note "demo run of ${SECONDS_TO_RUN} s in $D"
  # The demo plant with users whose passwords are the scan secrets.
  mapfile -t S < "$SECRETS"
  "$B/korvel-sim" --write-plant "$IN/plant.json" >/dev/null
  hash() { printf '%s' "$1" | "$B/korvel-sim" --hash-password | tail -n 1; }
  python3 - "$IN/plant.json" scanop "$(hash "${S[0]}")" scandisp "$(hash "${S[1]}")" \
    scanpin "$(hash "${S[2]}")" scangw "$(hash "${S[3]}")" <<'EOF'
import json, sys
path, pairs = sys.argv[1], sys.argv[2:]
plant = json.load(open(path, encoding="utf-8"))
model = next(u for u in plant["users"] if u["name"].lower() == "demo")
for name, h in zip(pairs[0::2], pairs[1::2]):
    u = dict(model)
    u["name"], u["passwordHash"] = name, h
    u.pop("password", None)
    plant["users"].append(u)
json.dump(plant, open(path, "w", encoding="utf-8"), indent=1)
EOF
  DISPLAY_NUMBER=${KORVEL_SCAN_DISPLAY:-$((300 + RANDOM % 300))}
  SIM="" XVFB="" CLIENT=""
  stop_all() {
    for p in $CLIENT $SIM $XVFB; do kill "$p" 2>/dev/null || true; done
    for p in $CLIENT $SIM $XVFB; do wait "$p" 2>/dev/null || true; done
  }
  trap stop_all EXIT
  Xvfb ":$DISPLAY_NUMBER" -screen 0 1600x900x24 -nolisten tcp > "$D/xvfb-output.txt" 2>&1 &
  XVFB=$!
  "$B/korvel-sim" --plant "$IN/plant.json" -p 0 --port-file "$D/port" --trace \
    --http-port 0 --http-port-file "$D/http-port" --http-root "$B/demo/schemas" \
    > "$D/simulator-output.txt" 2>&1 &
  SIM=$!
  for _ in $(seq 100); do [ -s "$D/port" ] && break; sleep 0.1; done
  [ -s "$D/port" ] || { echo "secrets-scan: the simulator did not start" >&2; exit 2; }
  SOCKET=$D/control.sock
  # Absolute paths: the client runs in the folder its built-in package unpacks to, which
  # goes when it ends.
  cat > "$IN/client.ini" <<EOF
[Configuration]
ServerIPs=127.0.0.1
ServerPorts=$(cat "$D/port")
DefaultSchema=map
PathToSchemas=$B/demo/schemas/
StartupSWF=$B/demo/schemas/korvel.swf
LanguageFile=$ROOT/Language/english.lng
LogFile=$D/work/client.log
LogLevel=DEBUG
Player=trace
PlayerTrace=$D/work/trace.txt
PlayerControl=$SOCKET
WebServer=0
WebServer_UserName=scangw
WebServer_Password=${S[3]}
AutoLogin=1
AutoLoginUser=scanpin
AutoLoginPIN=${S[2]}
EOF
  (cd "$D/work" && DISPLAY=":$DISPLAY_NUMBER" QTWEBENGINE_DISABLE_SANDBOX=1 \
     "$B/korvel" -w "$IN/client.ini" --quit-after=$((SECONDS_TO_RUN * 1000)) \
     > "$D/client-output.txt" 2>&1) &
  CLIENT=$!
  # Movie commands as an operator's clicks, through the trace player's control channel.
  send() {
    python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode()+b"\n"); s.close()' \
      "$SOCKET" "$1" 2>/dev/null || note "control channel not ready for: $1"
  }
  for _ in $(seq 200); do grep -q "LL1\|registered" "$D/simulator-output.txt" 2>/dev/null && break; sleep 0.1; done
  sleep 3
  send $'setcontrol\t_level0.sw.2.1'
  sleep 3
  # The gateway as a web player fetches movies through it, right and wrong password.
  HP=$(cat "$D/http-port")
  PW=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "${S[3]}")
  curl -s -o /dev/null "http://127.0.0.1:$HP/realflash.cgi?login=scangw&pw=$PW&schema=map" || true
  curl -s -o /dev/null "http://127.0.0.1:$HP/realflash.cgi?login=scangw&pw=${PW}x&schema=map" || true
  set +e; wait "$CLIENT"; set -e
  CLIENT=""
  stop_all
  trap - EXIT
  note "simulator output: $(grep -c "" "$D/simulator-output.txt") lines," \
    "client log: $(grep -c "" "$D/work/client.log" 2>/dev/null || echo 0) lines," \
    "player trace: $(grep -c "" "$D/work/trace.txt" 2>/dev/null || echo 0) lines"
  set +e; scan - "$D"; record $?; set -e
fi

# ---- (c) the soak's logs and other paths ----------------------------------------------
if [ ${#paths[@]} -gt 0 ]; then
  set +e; scan - "${paths[@]}"; record $?; set -e
fi

# ---- the committed tree and the package -----------------------------------------------
if [ $run_tree = 1 ]; then
  ALLOW=$OUT/allowed.txt
  cat > "$ALLOW" <<'EOF'
tests/support/DemoCredentials.h   # the demo password, for tests
tests/support/ScanSecrets.h       # the scan secrets themselves
demo/plant.json                   # the demo users' password hashes
demo/package/client.ini.in        # the demo package logs the demo operator in by itself
sim/README.md                     # the demo login, documented for people trying the demo
fuzz/*                            # fuzz seeds: login frames byte for byte
EOF
  note "the committed tree"
  TREE=$OUT/tree
  mkdir -p "$TREE"
  git archive HEAD | tar -x -C "$TREE"
  set +e; scan "$ALLOW" "$TREE"; record $?; set -e
  DEB=$(ls -t "$B"/*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$DEB" ] && [ -f "$B/CPackConfig.cmake" ] && command -v cpack >/dev/null; then
    note "making the package (cpack)"
    (cd "$OUT" && cpack -G DEB -B "$OUT/deb" --config "$B/CPackConfig.cmake" > "$OUT/cpack-output.txt" 2>&1) || true
    DEB=$(ls "$OUT"/deb/*.deb 2>/dev/null | head -n 1 || true)
  fi
  if [ -n "$DEB" ]; then
    note "the package $(basename "$DEB")"
    PKG=$OUT/package
    dpkg-deb -x "$DEB" "$PKG"
    cat > "$OUT/allowed-package.txt" <<'EOF'
usr/bin/korvel                          # the embedded demo package's client.ini (demo auto-login)
etc/korvel/plant.json                   # the demo users' password hashes
EOF
    set +e; scan "$OUT/allowed-package.txt" "$PKG"; record $?; set -e
  else
    note "no package could be made from $B; only the tree was scanned"
  fi
fi

if [ $status = 0 ]; then note "no secret found"; else note "SECRETS FOUND (see the HIT lines)"; fi
exit $status
