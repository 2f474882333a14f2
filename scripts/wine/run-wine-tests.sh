#!/usr/bin/env bash
# Runs Windows test programs under Wine, on a virtual X display, one after
# the other, and exits with the first non-zero exit code (0 when all passed).
#
#   scripts/wine/run-wine-tests.sh [--log-dir DIR] PROGRAM.exe... [-- GTEST_ARGS...]
#
# Each program runs in its own folder (so it finds wfdrv_i.dll beside it)
# under a watchdog of WF_WINE_TIMEOUT seconds (default 600). With --log-dir,
# the output of PROGRAM.exe is also kept in DIR/PROGRAM.log.
#
# The Wine prefix is build/win32/wineprefix (WF_WINE_PREFIX to change it),
# created once: a 32-bit prefix whose X11 driver does not manage windows,
# so a window that hides does not wait for a window manager that is not
# there. Xvfb and a persistent wineserver are started for the run and
# stopped afterwards, by their process ids; nothing else is touched.
# Needs: wine, wine32, xvfb, flock (util-linux), timeout (coreutils).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
LOG_DIR=""
PROGRAMS=()
PROGRAM_ARGS=()

while [ $# -gt 0 ]; do
  case "$1" in
    --log-dir) LOG_DIR="$2"; shift 2 ;;
    --) shift; PROGRAM_ARGS=("$@"); break ;;
    *) PROGRAMS+=("$1"); shift ;;
  esac
done
if [ ${#PROGRAMS[@]} -eq 0 ]; then
  echo "usage: $0 [--log-dir DIR] PROGRAM.exe... [-- ARGS...]" >&2
  exit 2
fi
for program in "${PROGRAMS[@]}"; do
  if [ ! -f "$program" ]; then
    echo "run-wine-tests: no such program: $program" >&2
    exit 2
  fi
done
[ -n "$LOG_DIR" ] && mkdir -p "$LOG_DIR"

export WINEARCH=win32
export WINEPREFIX="${WF_WINE_PREFIX:-$ROOT/build/win32/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
TIMEOUT="${WF_WINE_TIMEOUT:-600}"
STATE_DIR="$(mktemp -d "${TMPDIR:-/tmp}/wf-wine.XXXXXX")"

XVFB_PID=""
WINESERVER_PID=""
cleanup() {
  set +e
  if [ -n "$WINESERVER_PID" ]; then
    # Only when the prefix's server is the one this run started: then
    # `wineserver -k` ends that server and the Wine processes attached to
    # it (the programs and Wine's own service processes), nothing else.
    if kill -0 "$WINESERVER_PID" 2>/dev/null; then
      wineserver -k >/dev/null 2>&1
      sleep 0.2
      kill "$WINESERVER_PID" 2>/dev/null
    fi
    wait "$WINESERVER_PID" 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  rm -rf "$STATE_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- X display: Xvfb picks a free display number and reports it on fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$STATE_DIR/display" \
  >"$STATE_DIR/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s "$STATE_DIR/display" ] && break
  if ! kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "run-wine-tests: Xvfb did not start:" >&2
    cat "$STATE_DIR/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$STATE_DIR/display" ]; then
  echo "run-wine-tests: Xvfb reported no display" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$STATE_DIR/display")"

# ---- Wine prefix, once (a lock keeps two runs from building it together).
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.wf-prefix-ready" ]; then
  echo "run-wine-tests: creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wineboot -i >"$STATE_DIR/wineboot.log" 2>&1 || {
    echo "run-wine-tests: wineboot failed:" >&2
    cat "$STATE_DIR/wineboot.log" >&2
    exit 1
  }
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >"$STATE_DIR/reg.log" 2>&1 || {
    echo "run-wine-tests: could not set the X11 driver option:" >&2
    cat "$STATE_DIR/reg.log" >&2
    exit 1
  }
  wineserver -w                     # the set-up's server ends first
  touch "$WINEPREFIX/.wf-prefix-ready"
fi
flock -u 9

# ---- One wineserver for the whole run (process start 0.1 s instead of 0.8 s).
# When another run of this prefix already keeps a server, this one exits at
# once and the programs share that server.
wineserver -f -p </dev/null >/dev/null 2>&1 &
WINESERVER_PID=$!
# Start Wine's own service processes now, away from the test output: they
# live as long as the server and would otherwise hold a test's output open.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

status=0
for program in "${PROGRAMS[@]}"; do
  dir="$(cd "$(dirname "$program")" && pwd)"
  name="$(basename "$program")"
  log="$STATE_DIR/${name%.exe}.log"
  [ -n "$LOG_DIR" ] && log="$LOG_DIR/${name%.exe}.log"
  echo "run-wine-tests: wine $name"
  # Output goes to a file, not a pipe: a process that Wine starts on the
  # side may keep the descriptor open after the program ended.
  set +e
  (cd "$dir" && timeout --kill-after=10 "$TIMEOUT" wine "./$name" "${PROGRAM_ARGS[@]}") \
    </dev/null >"$log" 2>&1
  rc=$?
  set -e
  cat "$log"
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "run-wine-tests: $name did not finish within ${TIMEOUT} s" | tee -a "$log"
  fi
  echo "run-wine-tests: $name exited with $rc"
  if [ "$rc" -ne 0 ] && [ "$status" -eq 0 ]; then
    status=$rc
  fi
done
exit "$status"
