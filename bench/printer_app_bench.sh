#!/usr/bin/env bash
# Pages per minute of an E-size page (E-arch, 36 x 48 in) at 600 dpi, PWG
# raster in, through the printer application wfdrv-printer-app (its IPP
# server, one printer on a file: device), beside the CUPS filter
# rastertowfdrv on the same page in the same run. A PWG raster file is a
# CUPS raster stream as well, so the one file feeds both.
#
# An app job is timed from the Print-Job (ipptool, the document already
# made) until the job is "completed" (its job-state polled every 0.1 s); a
# filter job from its start to its end. Each runs RUNS times (default 3);
# the best time counts. Every job's output passes wfview --check and has the
# resolution expected.
#
# Usage: bench/printer_app_bench.sh [BUILD_DIR]   (default build/linux32)
# Cases: sgray_8 page and srgb_8 page in RTL/GL2 at 600 dpi, and sgray_8
# page in NTRX+MMR (the app's wfdrv-language=ntrx, the filter's
# WfLanguage=NTRX): both print the 600 dpi page at 400 dpi. Peak memory:
# the app process's VmHWM (/proc/PID/status) after the printer was added
# (before any job) and after each case, the filter's maximum resident set
# (/usr/bin/time).
set -euo pipefail
shopt -s inherit_errexit

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/linux32}"
BUILD="$(cd "$BUILD" && pwd)"
RUNS="${RUNS:-3}"
APP="$BUILD/wfdrv-printer-app"
WFVIEW="$BUILD/wfview"
DRIVER=tarvo-9150-9130-wide-format
MEDIA=na_arch-e_36x48in

WORK="$(mktemp -d "${TMPDIR:-/tmp}/wfapp-bench.XXXXXX")"
chmod 755 "$WORK"
# Run as root, the server and its clients run as "nobody" (PAPPL puts a
# root server's socket in /run).
if [ "$(id -u)" -eq 0 ]; then
  RUNAS=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  RUNAS=()
fi
SERVER_PID=""
PORT=""

# The app's command line with the server's TMPDIR and HOME, as its user.
app() {
  env -i PATH="$PATH" TMPDIR="$WORK/srv/tmp" HOME="$WORK/srv/home" LANG=C.UTF-8 \
    "${RUNAS[@]}" timeout --kill-after=5 120 "$APP" "$@"
}

# Stops the server: its shutdown sub-command, a request to wake it (PAPPL
# notices a shutdown at its next wake-up), then SIGTERM, then SIGKILL.
server_stop() {
  [ -n "$SERVER_PID" ] || return 0
  if kill -0 "$SERVER_PID" 2>/dev/null; then
    app shutdown >/dev/null 2>&1 || true
    curl -s -o /dev/null --max-time 2 "http://localhost:$PORT/" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$SERVER_PID" 2>/dev/null || true
  fi
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}
cleanup() {
  server_stop
  if [ "${WF_BENCH_KEEP:-0}" = 1 ]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() { echo "printer_app_bench: $*" >&2; exit 1; }

# check_job FILE DPI: wfview --check passes and the summary has the
# resolution; prints the job's size in kB.
check_job() {
  [ -s "$1" ] || fail "no job in $1"
  "$WFVIEW" --check "$1" >"$WORK/check.out" 2>&1 || fail "wfview --check $1: $(tail -n 2 "$WORK/check.out")"
  "$WFVIEW" "$1" 2>&1 | grep -qE "^resolution: +$2 dpi\$" ||
    fail "$1 is not at $2 dpi: $("$WFVIEW" "$1" 2>&1 | grep -E '^(language|resolution):' | tr '\n' ' ')"
  echo $(( $(stat -c %s "$1") >> 10 ))
}

# ---- The pages and the filter's PPD ---------------------------------------------
"$BUILD/wfdrv-ppd" --filter "$BUILD/rastertowfdrv" -o "$WORK/bench.ppd"
for type in sgray_8 srgb_8; do
  "$BUILD/wfapp-pwg" "$WORK/$type.pwg" --media "$MEDIA" --dpi 600 --type "$type"
done
chmod 644 "$WORK"/*.pwg

# ---- The server and its printer ---------------------------------------------------
mkdir -p "$WORK/srv"/{tmp,home,spool,out}
[ ${#RUNAS[@]} -eq 0 ] || chown -R nobody:nogroup "$WORK/srv"
PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
env -i PATH="$PATH" TMPDIR="$WORK/srv/tmp" HOME="$WORK/srv/home" LANG=C.UTF-8 "${RUNAS[@]}" "$APP" server \
  -o listen-hostname=localhost -o server-port="$PORT" -o log-file="$WORK/srv/log" -o log-level=info \
  -o spool-directory="$WORK/srv/spool" -o state-file="$WORK/srv/state" -o log-max-size=0 \
  >"$WORK/srv/server.out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 200); do
  kill -0 "$SERVER_PID" 2>/dev/null || fail "the server exited: $(tail -n 3 "$WORK/srv/server.out")"
  [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "http://localhost:$PORT/")" = 200 ] && break
  sleep 0.1
done
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "http://localhost:$PORT/")" = 200 ] ||
  fail "the server did not answer on port $PORT within 20 s"
app add -d bench -v "file://$WORK/srv/out" -m "$DRIVER" >"$WORK/add.out" 2>&1 ||
  fail "add failed: $(cat "$WORK/add.out")"
URI="ipp://localhost:$PORT/ipp/print/bench"

# The app process's peak resident memory in MB.
app_hwm() { echo $(( $(awk '/^VmHWM:/ { print $2 }' "/proc/$SERVER_PID/status") >> 10 )); }
HWM_BEFORE="$(app_hwm)"

# ---- IPP requests -----------------------------------------------------------------
cat >"$WORK/print-job.test" <<'TEST'
# Print-Job of $filename ($filetype) named $jobname on $media at
# $resolution in $colormode and wfdrv-language $language.
{
	NAME "Print-Job $jobname"
	OPERATION Print-Job
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR name requesting-user-name $user
	ATTR name job-name $jobname
	ATTR mimeMediaType document-format $filetype
	GROUP job-attributes-tag
	ATTR keyword media $media
	ATTR resolution printer-resolution $resolution
	ATTR keyword print-color-mode $colormode
	ATTR keyword wfdrv-language $language
	FILE $filename
	STATUS successful-ok
	STATUS successful-ok-ignored-or-substituted-attributes
	EXPECT job-id
	DISPLAY job-id
}
TEST
cat >"$WORK/job-state.test" <<'TEST'
# Get-Job-Attributes of job $jid: its state.
{
	NAME "Get-Job-Attributes $jid"
	OPERATION Get-Job-Attributes
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR integer job-id $jid
	ATTR name requesting-user-name $user
	ATTR keyword requested-attributes job-state
	STATUS successful-ok
	DISPLAY job-state
}
TEST

ipp() { timeout --kill-after=5 300 ipptool -tv "$URI" "$@" 2>&1; }

# app_job PAGE JOBNAME COLORMODE LANGUAGE: one job through the app, from its
# Print-Job until it completed, in seconds. (The app prints a raster job as
# it reads it: its answer to the Print-Job mostly comes after the page, and
# the first poll finds the job completed.)
app_job() {
  local start end out jid state=""
  start=$(date +%s.%N)
  out="$(ipp -f "$1" -d jobname="$2" -d filetype=image/pwg-raster -d media="$MEDIA" -d resolution=600dpi \
    -d colormode="$3" -d language="$4" "$WORK/print-job.test")" || fail "Print-Job $2: $(echo "$out" | grep -E 'status|FAIL' | head -n 3)"
  jid="$(echo "$out" | sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | head -n1)"
  [ -n "$jid" ] || fail "Print-Job $2 got no job-id"
  for _ in $(seq 3000); do
    state="$(ipp -d jid="$jid" "$WORK/job-state.test" | sed -n 's/^ *job-state (enum) = //p' | tail -n1)"
    case "$state" in completed|canceled|aborted) break ;; esac
    sleep 0.1
  done
  end=$(date +%s.%N)
  [ "$state" = completed ] || fail "job $jid ($2) ended ${state:-in no state}: $(grep "Job $jid" "$WORK/srv/log" | tail -n 3)"
  echo "$end - $start" | bc -l
}

# The best of RUNS times of a command that prints its time.
best_of() {
  local best="" t run
  for run in $(seq "$RUNS"); do
    t="$("$@" "$run")"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
# app_run PAGE TAG COLORMODE LANGUAGE RUN: the job TAG-RUN (TAG-RUN.prn in
# the device's folder); filter_run OPTIONS PAGE: one filter job, in seconds.
app_run() { app_job "$1" "$2-$5" "$3" "$4"; }
filter_run() {
  local start end
  start=$(date +%s.%N)
  PPD="$WORK/bench.ppd" "$BUILD/rastertowfdrv" 1 bench bench 1 "$1" "$2" >"$WORK/filter.prn" 2>"$WORK/filter.err" ||
    fail "the filter failed: $(tail -n 3 "$WORK/filter.err")"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# ---- Cases ------------------------------------------------------------------------
echo "app peak memory before the jobs: $HWM_BEFORE MB (VmHWM)"
printf '%-26s %8s %8s %9s %10s %7s %7s %8s %7s %8s\n' "case" "app s" "app ppm" "filter s" "filter ppm" "ratio" \
  "app MB" "filt MB" "app kB" "filt kB"
for case in "sgray_8 RTL/GL2 600 dpi|sgray_8|monochrome|rtl||600|gray" \
            "srgb_8 RTL/GL2 600 dpi|srgb_8|color|rtl||600|rgb" \
            "sgray_8 NTRX+MMR 600->400|sgray_8|monochrome|ntrx|WfLanguage=NTRX|400|ntrx"; do
  IFS='|' read -r name type colormode language filterOptions dpi tag <<<"$case"
  page="$WORK/$type.pwg"
  app_s="$(best_of app_run "$page" "$tag" "$colormode" "$language")"
  for run in $(seq "$RUNS"); do app_kb="$(check_job "$WORK/srv/out/$tag-$run.prn" "$dpi")"; done
  filter_s="$(best_of filter_run "$filterOptions" "$page")"
  PPD="$WORK/bench.ppd" /usr/bin/time -f '%M' -o "$WORK/filter.mem" "$BUILD/rastertowfdrv" 1 bench bench 1 \
    "$filterOptions" "$page" >"$WORK/filter.prn" 2>"$WORK/filter.err" || fail "the filter failed: $(tail -n 3 "$WORK/filter.err")"
  filter_kb="$(check_job "$WORK/filter.prn" "$dpi")"
  printf '%-26s %8.2f %8.1f %9.2f %10.1f %6.2fx %7d %8d %7d %8d\n' "$name" "$app_s" "$(echo "60 / $app_s" | bc -l)" \
    "$filter_s" "$(echo "60 / $filter_s" | bc -l)" "$(echo "$filter_s / $app_s" | bc -l)" "$(app_hwm)" \
    $(( $(tail -n 1 "$WORK/filter.mem") >> 10 )) "$app_kb" "$filter_kb"
done
echo "app MB: the app process's peak resident memory (VmHWM, the peak so far: it never falls) after the case's jobs,"
echo "  $HWM_BEFORE MB before any job; filt MB: the filter's maximum resident set; kB: the size of each one's job"
echo "  (every job passes wfview --check)"
echo "ratio: app pages/min / filter pages/min for the same page (above 1: the app is at least as fast as the filter)"
