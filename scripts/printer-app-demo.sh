#!/usr/bin/env bash
# The printer application's part of make demo: starts wfdrv-printer-app on
# the loopback address with a file device, prints examples/photo.png to it
# over IPP (ipptool, examples/ipp/print-photo.test: A3 at 300 dpi), shows
# what the job holds (wfview), and stops the app.
#
# Usage: scripts/printer-app-demo.sh [BUILD_DIR] [OUT_DIR]
#   BUILD_DIR defaults to build/linux32, OUT_DIR to build/demo/printer-app;
#   the job is OUT_DIR/out/photo.prn, the app's log OUT_DIR/log.
# Run as root, the app runs as "nobody" (as in its tests): a root server
# puts its socket in /run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/linux32}" && pwd)"
OUT="${2:-$ROOT/build/demo/printer-app}"
APP="$BUILD/wfdrv-printer-app"
DRIVER=tarvo-9150-9130-wide-format

rm -rf "$OUT"
mkdir -p "$OUT"/{tmp,home,spool,out}
OUT="$(cd "$OUT" && pwd)"
if [ "$(id -u)" -eq 0 ]; then
  RUNAS=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  chown -R nobody:nogroup "$OUT"
  # nobody must reach the folder through its parents too.
  chmod o+x "$OUT/.." 2>/dev/null || true
else
  RUNAS=()
fi

app() {
  env -i PATH="$PATH" TMPDIR="$OUT/tmp" HOME="$OUT/home" LANG=C.UTF-8 "${RUNAS[@]}" \
    timeout --kill-after=5 120 "$APP" "$@"
}

PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
URI="ipp://localhost:$PORT/ipp/print/tarvo"
echo "== starting wfdrv-printer-app on localhost:$PORT (log: $OUT/log)"
env -i PATH="$PATH" TMPDIR="$OUT/tmp" HOME="$OUT/home" LANG=C.UTF-8 "${RUNAS[@]}" "$APP" server \
  -o listen-hostname=localhost -o server-port="$PORT" -o log-file="$OUT/log" -o log-level=info \
  -o spool-directory="$OUT/spool" -o state-file="$OUT/state" >"$OUT/server.out" 2>&1 &
SERVER=$!

stop() {
  if kill -0 "$SERVER" 2>/dev/null; then
    app shutdown >/dev/null 2>&1 || true
    # the app notices a shutdown at its next wake-up: a request wakes it
    curl -s -o /dev/null --max-time 2 "http://localhost:$PORT/" || true
    for _ in $(seq 50); do kill -0 "$SERVER" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$SERVER" 2>/dev/null || true
  fi
  wait "$SERVER" 2>/dev/null || true
}
trap stop EXIT

for _ in $(seq 200); do
  kill -0 "$SERVER" 2>/dev/null || { echo "the app exited:"; cat "$OUT/server.out"; exit 1; }
  [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "http://localhost:$PORT/")" = 200 ] && break
  sleep 0.1
done

echo "== adding the printer tarvo (a file device: $OUT/out)"
app add -d tarvo -v "file://$OUT/out" -m "$DRIVER"
app drivers

echo "== printing examples/photo.png over IPP to $URI"
ipptool -tv -f "$ROOT/examples/photo.png" -d filetype=image/png "$URI" "$ROOT/examples/ipp/print-photo.test" \
  >"$OUT/ipptool.out" 2>&1 || { cat "$OUT/ipptool.out"; exit 1; }
value() { sed -n "s/^ *$1 ([^)]*) = //p" "$OUT/ipptool.out" | tail -n1; }
echo "job $(value job-id): $(value job-state) ($(value job-state-reasons))"
[ "$(value job-state)" = completed ] || { echo "the job did not complete:"; cat "$OUT/ipptool.out"; exit 1; }

echo "== what the job holds (wfview)"
"$BUILD/wfview" --check "$OUT/out/photo.prn"
"$BUILD/wfview" "$OUT/out/photo.prn"

echo "== stopping the app"
stop
trap - EXIT
ls -l "$OUT/out/photo.prn"
