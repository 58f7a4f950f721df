#!/usr/bin/env bash
# The Debian package as a workstation gets it: builds it from a built tree (cpack),
# checks its control data and contents (and lintian, when installed), unpacks it into a
# scratch root (dpkg -x), starts the installed simulator on the installed plant, points
# the installed site client.ini at it and runs the installed client headless with a
# fresh home. It passes when the client made the user's folder from the site file,
# logged in, a value the simulator pushed reached the trace player, and nothing was
# written outside the user's folder.
#
#   scripts/package-test.sh [BUILD_DIR]        (default: build; run by ctest)
#
# KORVEL_PACKAGE_KEEP=1 keeps the scratch folder (its path is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=$(cd "${1:-build}" && pwd)

fail() { echo "package-test: FAIL: $*" >&2; exit 1; }
note() { echo "package-test: $*"; }

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/korvel-package.XXXXXX")
SIM=""
cleanup() {
  if [ -n "$SIM" ]; then kill "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true; fi
  if [ "${KORVEL_PACKAGE_KEEP:-0}" = 1 ]; then note "kept $SCRATCH"; else rm -rf "$SCRATCH"; fi
}
trap cleanup EXIT

# 1. The package (for /usr: a build folder configured before the prefix became /usr by
# default keeps /usr/local in its cache).
PREFIX=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
[ "$PREFIX" = /usr ] || fail "the build is configured for $PREFIX: reconfigure with -DCMAKE_INSTALL_PREFIX=/usr"
note "building the package"
(cd "$SCRATCH" && cpack -G DEB -B "$SCRATCH/pkg" --config "$BUILD/CPackConfig.cmake" >"$SCRATCH/cpack.log" 2>&1) \
  || { cat "$SCRATCH/cpack.log" >&2; fail "cpack failed"; }
DEB=$(ls "$SCRATCH"/pkg/korvel_*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || fail "no korvel_*.deb in $SCRATCH/pkg"
note "package: $(basename "$DEB")"

# 2. Control data: the Qt 6 libraries of Debian and the web engine's helper.
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6multimedia6 libqt6webenginecore6 \
           libqt6webenginecore6-bin libqt6printsupport6; do
  echo "$DEPENDS" | grep -q "$dep" || fail "Depends lacks $dep: $DEPENDS"
done
CONFFILES=$(dpkg-deb -I "$DEB" conffiles)
for f in /etc/korvel/client.ini /etc/korvel/plant.json /etc/default/korvel-sim; do
  echo "$CONFFILES" | grep -qx "$f" || fail "$f is not a conffile"
done

# 3. Contents.
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's#^\./#/#' >"$SCRATCH/contents"
for f in /usr/bin/korvel /usr/bin/korvel-sim \
         /usr/share/korvel/schemas/korvel.swf /usr/share/korvel/schemas/map.swf \
         /usr/share/korvel/Language/english.lng /usr/share/korvel/Audio/beep1.wav \
         /usr/share/korvel/Audio/msgbeep.wav /usr/share/korvel/web/shim.swf /usr/share/korvel/web/anchor.swf /usr/share/korvel/web/ruffle/ruffle.js \
         /usr/share/applications/korvel.desktop /usr/share/icons/hicolor/scalable/apps/korvel.svg \
         /usr/share/man/man1/korvel.1.gz /usr/share/man/man1/korvel-sim.1.gz \
         /usr/share/doc/korvel/copyright /usr/share/doc/korvel/changelog.Debian.gz \
         /etc/korvel/client.ini /etc/korvel/plant.json /etc/default/korvel-sim \
         /lib/systemd/system/korvel-sim.service; do
  grep -qx "$f" "$SCRATCH/contents" || fail "the package lacks $f"
done
# The demo package is not part of a site installation.
if grep -q "SETTINGS\|korvel_package" "$SCRATCH/contents"; then fail "the package carries the standalone package"; fi

# 4. Lintian, apart from the exceptions the package documents in its overrides.
if command -v lintian >/dev/null 2>&1; then
  note "lintian"
  lintian --fail-on error,warning --tag-display-limit 0 "$DEB" >"$SCRATCH/lintian.log" 2>&1 \
    || { cat "$SCRATCH/lintian.log" >&2; fail "lintian found errors or warnings"; }
else
  note "lintian is not installed: skipped"
fi

# 5. Unpacked into a scratch root.
ROOT=$SCRATCH/root
dpkg -x "$DEB" "$ROOT"
# The installed manual pages render without warnings.
if command -v man >/dev/null 2>&1; then
  for page in korvel korvel-sim; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$ROOT/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [ -z "$out" ] || fail "man $page: $out"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$ROOT/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "OPTIONS" \
      || fail "man $page has no OPTIONS"
  done
fi
"$ROOT/usr/bin/korvel-sim" --check-plant --plant "$ROOT/etc/korvel/plant.json" >/dev/null \
  || fail "the installed plant does not load"

# The service's command line, run as systemd would (paths moved below the scratch
# root), starts, listens and ends with 0 on SIGTERM.
UNIT=$ROOT/lib/systemd/system/korvel-sim.service
EXEC=$(sed -n 's/^ExecStart=//p' "$UNIT")
[ -n "$EXEC" ] || fail "the unit has no ExecStart"
# shellcheck disable=SC1091
KORVEL_SIM_OPTIONS=""; . "$ROOT/etc/default/korvel-sim"
[ -z "$KORVEL_SIM_OPTIONS" ] || fail "the installed service options are not empty: $KORVEL_SIM_OPTIONS"
mkdir -p "$SCRATCH/var/lib/korvel-sim"
CMD=${EXEC//\/usr\/bin\//$ROOT/usr/bin/}
CMD=${CMD//\/etc\//$ROOT/etc/}
CMD=${CMD//\/var\/lib\//$SCRATCH/var/lib/}
CMD=${CMD//\$KORVEL_SIM_OPTIONS/-p 0 --port-file $SCRATCH/service-port -q}
# shellcheck disable=SC2086
$CMD >"$SCRATCH/service.log" 2>&1 &
SIM=$!
for _ in $(seq 1 100); do [ -s "$SCRATCH/service-port" ] && break; sleep 0.1; done
[ -s "$SCRATCH/service-port" ] || { cat "$SCRATCH/service.log" >&2; fail "the service's command did not listen: $CMD"; }
kill -TERM "$SIM"
rc=0; wait "$SIM" || rc=$?
SIM=""
[ "$rc" = 0 ] || fail "the service's command ended with $rc on SIGTERM"

# 6. The installed simulator on the installed plant. Nothing moves by itself; after the
# login the scenario pushes one value that only the simulator knows.
PUSHED=117.3
cat >"$SCRATCH/scenario.txt" <<EOF
timeout 60000
wait login demo
sleep 3000
set analog 1001 $PUSHED
EOF
"$ROOT/usr/bin/korvel-sim" --plant "$ROOT/etc/korvel/plant.json" -p 0 --port-file "$SCRATCH/port" \
  --no-motion --script "$SCRATCH/scenario.txt" -q >"$SCRATCH/sim.log" 2>&1 &
SIM=$!
for _ in $(seq 1 100); do [ -s "$SCRATCH/port" ] && break; sleep 0.1; done
[ -s "$SCRATCH/port" ] || { cat "$SCRATCH/sim.log" >&2; fail "the simulator did not start"; }
PORT=$(cat "$SCRATCH/port")

# 7. The site configuration: the installed file with the workstation's server, the trace
# player and the automatic login of the demo operator.
SITE=$ROOT/etc/korvel/client.ini
set_key() {   # KEY VALUE: replaces the key's line (CR LF kept) or appends it
  if grep -q "^$1=" "$SITE"; then
    sed -i "s#^$1=.*\$#$1=$2\r#" "$SITE"
  else
    printf '%s=%s\r\n' "$1" "$2" >>"$SITE"
  fi
}
DATA=$ROOT/usr/share/korvel
set_key ServerIPs 127.0.0.1
set_key ServerPorts "$PORT"
set_key PathToSchemas "$DATA/schemas/"
set_key StartupSWF "$DATA/schemas/korvel.swf"
set_key LanguageFile "$DATA/Language/english.lng"
set_key Player trace
set_key PlayerTrace trace.txt
set_key AutoLogin 1
set_key AutoLoginUser demo
# The demo operator's password, from the one place that holds it for tests.
set_key AutoLoginPIN "$(sed -n 's/.*kDemoPassword\[\] = "\([^"]*\)".*/\1/p' "$SRC/tests/support/DemoCredentials.h")"
SITE_COPY=$SCRATCH/site-client.ini
cp "$SITE" "$SITE_COPY"

# 8. The installed client, headless, with a fresh home, started from an empty folder.
export HOME=$SCRATCH/home
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
export XDG_RUNTIME_DIR=$SCRATCH/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$SCRATCH/start"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
snapshot() { (cd "$1" && find . -printf '%p %s %T@ %m\n' | sort); }
snapshot "$ROOT" >"$SCRATCH/root.before"
note "running the installed client against 127.0.0.1:$PORT"
(cd "$SCRATCH/start" && timeout 90 "$ROOT/usr/bin/korvel" -w -k --quit-after=9000 >"$SCRATCH/client.out" 2>&1) \
  || { cat "$SCRATCH/client.out" >&2; fail "the client did not end by itself"; }

USER_DIR=$HOME/.local/share/korvel
[ -d "$USER_DIR" ] || fail "no user folder $USER_DIR"
[ "$(stat -c %a "$USER_DIR")" = 700 ] || fail "the user folder is not the user's own ($(stat -c %a "$USER_DIR"))"
cmp -s "$USER_DIR/client.ini" "$SITE_COPY" || fail "the user's client.ini is not the site file"
[ "$(stat -c %a "$USER_DIR/client.ini")" = 600 ] || fail "the user's client.ini is readable by others"
LOG=$USER_DIR/client.log
[ -f "$LOG" ] || fail "no client log in the user folder"
grep -q "Site installation: .*client.ini copied from $SITE" "$LOG" || fail "the log does not tell the seeding"
grep -q "Standalone package: none" "$LOG" || fail "the installed client carries a standalone package"
TRACE=$USER_DIR/trace.txt
[ -f "$TRACE" ] || fail "no trace in the user folder"
grep -q "^Movie	$DATA/schemas/korvel.swf" "$TRACE" || fail "the start-up movie was not the installed one"
grep -q "^Movie	$DATA/schemas/map.swf" "$TRACE" || fail "the default schema was not loaded after the login"
grep -Pq '^SetVariable\t_level0\.m\.1\.1\.val\.vv\t115\.0 kV$' "$TRACE" \
  || fail "the value of analog 1001 did not reach the trace player"
grep -Pq "^SetVariable\t_level0\.m\.1\.1\.val\.vv\t${PUSHED//./\\.} kV\$" "$TRACE" \
  || fail "the value the simulator pushed ($PUSHED) did not reach the trace player"

# 9. Nothing written outside the user's folder: the unpacked tree, the start folder and
# the home (but for the user's folder) are as they were.
snapshot "$ROOT" >"$SCRATCH/root.after"
diff "$SCRATCH/root.before" "$SCRATCH/root.after" >&2 || fail "the client changed the installed tree"
[ -z "$(ls -A "$SCRATCH/start")" ] || fail "the client wrote into the folder it was started in: $(ls -A "$SCRATCH/start")"
OUTSIDE=$(cd "$HOME" && find . -mindepth 1 | grep -v -e '^\./\.local$' -e '^\./\.local/share$' -e '^\./\.local/share/korvel' || true)
[ -z "$OUTSIDE" ] || fail "the client wrote outside its folder: $OUTSIDE"

# 10. A second start keeps the user's own configuration.
printf '#my own\r\n' >>"$USER_DIR/client.ini"
cp "$USER_DIR/client.ini" "$SCRATCH/user-client.ini"
(cd "$SCRATCH/start" && timeout 60 "$ROOT/usr/bin/korvel" -w -k --quit-after=1500 >"$SCRATCH/client2.out" 2>&1) \
  || fail "the second start did not end by itself"
cmp -s "$USER_DIR/client.ini" "$SCRATCH/user-client.ini" || fail "the second start replaced the user's client.ini"

note "PASS"
