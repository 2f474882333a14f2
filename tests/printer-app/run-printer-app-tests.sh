#!/usr/bin/env bash
# The printer application's suite: wfdrv-printer-app as its users meet it,
# each case against servers of its own on the loopback address.
#
# Every server gets its own folder (TMPDIR, HOME, spool, state, log and the
# file devices' folders), a free port, and is stopped on every way out (a
# trap); every wait has a time limit. Run as root, the servers and their
# command-line clients run as "nobody": PAPPL puts a root server's socket in
# /run, where servers of several runs would meet.
#
# The cases print gtest's lines ("[ RUN      ]", "[       OK ]",
# "[  FAILED  ]", "[  SKIPPED ]") and close with "[  PASSED  ] N tests." and,
# when any failed, "[  FAILED  ] N tests, listed below:", so that
# scripts/run-all-tests.sh counts them as it counts the other suites.
#
# Usage: tests/printer-app/run-printer-app-tests.sh [BUILD_DIR] [CASE-PATTERN]
#   BUILD_DIR defaults to build/linux32; CASE-PATTERN (a grep -E pattern)
#   runs the matching cases only. WF_PRINTER_APP_KEEP=1 keeps the work
#   folder. Exit status 0 when every case that ran passed.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
HERE="$ROOT/tests/printer-app"
BUILD="$(cd "${1:-$ROOT/build/linux32}" && pwd)"
PATTERN="${2:-.}"
APP="$BUILD/wfdrv-printer-app"
WFVIEW="$BUILD/wfview"
PWG="$BUILD/wfapp-pwg"
JOBCHECK="$BUILD/wfapp-jobcheck"
PPD="$BUILD/wfdrv.ppd"
PY=/usr/bin/python3   # Debian's, with PIL and selenium
DRIVER=tarvo-9150-9130-wide-format

for tool in "$APP" "$WFVIEW" "$PWG" "$JOBCHECK"; do
  if [ ! -x "$tool" ]; then
    echo "run-printer-app-tests: $tool is missing (build the linux32 preset)" >&2
    echo "[  FAILED  ] 1 test, listed below:"
    exit 1
  fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/wfapp-tests.XXXXXX")"
chmod 755 "$WORK"
if [ "$(id -u)" -eq 0 ]; then
  RUNAS=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  OWNER=nobody:nogroup
else
  RUNAS=()
  OWNER=""
fi

# ---- Servers -----------------------------------------------------------------------
declare -A SDIR SPORT SPID SEXIT
SERVERS=()

free_port() {
  "$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

own() { [ -n "$OWNER" ] && chown -R "$OWNER" "$@"; return 0; }

# The app's command line as the server ID's user, with its TMPDIR and HOME.
app() {
  local id="$1"
  shift
  env -i PATH="$PATH" TMPDIR="${SDIR[$id]}/tmp" HOME="${SDIR[$id]}/home" LANG=C.UTF-8 \
    "${RUNAS[@]}" timeout --kill-after=5 120 "$APP" "$@"
}

# server_start ID [-o NAME=VALUE ...]: a server on localhost and a free port
# (listen-hostname=localhost unless the options give another), its whole
# log at debug level in its folder (options given later win). False when it did not answer within 20 s.
server_start() {
  local id="$1" dir port listen=(-o listen-hostname=localhost) a
  shift
  for a in "$@"; do case "$a" in listen-hostname=*) listen=() ;; esac; done
  dir="$WORK/srv-$id"
  mkdir -p "$dir"/{tmp,home,spool,out}
  own "$dir"
  port="$(free_port)"
  SDIR[$id]="$dir"
  SPORT[$id]="$port"
  env -i PATH="$PATH" TMPDIR="$dir/tmp" HOME="$dir/home" LANG=C.UTF-8 "${RUNAS[@]}" "$APP" server \
    "${listen[@]}" -o server-port="$port" -o log-file="$dir/log" -o log-level=debug \
    -o spool-directory="$dir/spool" -o state-file="$dir/state" -o log-max-size=0 "$@" >"$dir/server.out" 2>&1 &
  SPID[$id]=$!
  SERVERS+=("$id")
  for _ in $(seq 200); do
    if ! kill -0 "${SPID[$id]}" 2>/dev/null; then
      WHY="server $id exited: $(tail -n 3 "$dir/server.out")"
      return 1
    fi
    [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "http://localhost:$port/")" = 200 ] && return 0
    sleep 0.1
  done
  WHY="server $id did not answer on port $port within 20 s"
  return 1
}

# Stops server ID: its shutdown sub-command, then SIGTERM, then SIGKILL;
# SEXIT[ID] is then its exit status.
server_stop() {
  local id="$1" pid="${SPID[$1]:-}"
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    app "$id" shutdown >/dev/null 2>&1
    # PAPPL notices a shutdown at its next wake-up: a request wakes it.
    curl -s -o /dev/null --max-time 2 "http://localhost:${SPORT[$id]}/" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  SEXIT[$id]=$?
  SPID[$id]=""
}

LISTENERS=()
stop_all() {
  local id pid
  for id in "${SERVERS[@]}"; do server_stop "$id"; done
  for pid in "${LISTENERS[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  if [ "${WF_PRINTER_APP_KEEP:-0}" = 1 ]; then echo "run-printer-app-tests: work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap stop_all EXIT
trap 'exit 1' INT TERM

printer_uri() { echo "ipp://localhost:${SPORT[$1]}/ipp/print/$2"; }

# add_printer ID NAME DEVICE-URI: through the app's "add" sub-command.
add_printer() {
  local out
  out="$(app "$1" add -d "$2" -v "$3" -m "$DRIVER" 2>&1)" || { WHY="add $2 failed: $out"; return 1; }
}

# A file device folder of server ID: every job a file named after the job.
file_device() {
  local dir="${SDIR[$1]}/out/$2"
  mkdir -p "$dir"
  own "$dir"
  echo "file://$dir"
}

# ---- IPP ---------------------------------------------------------------------------
# ipp URI TEST [ipptool options]: ipptool -tv, killed after 300 s.
ipp() {
  local uri="$1" test="$2"
  shift 2
  timeout --kill-after=5 300 ipptool -tv "$@" "$uri" "$test" 2>&1
}

# submit URI FILE TYPE JOBNAME [NAME=VALUE ...]: Print-Job; prints the
# job-id. With variables, print-job-options.test (copies, media,
# resolution, colormode, language, each with a default).
submit() {
  local uri="$1" file="$2" type="$3" name="$4" out test="$HERE/print-job-named.test"
  shift 4
  local vars=(-d jobname="$name" -d filetype="$type")
  if [ $# -gt 0 ]; then
    test="$HERE/print-job-options.test"
    local copies=1 media=na_arch-e_36x48in resolution=600dpi colormode=monochrome language=rtl kv
    for kv in "$@"; do
      case "$kv" in
        copies=*) copies="${kv#*=}" ;; media=*) media="${kv#*=}" ;; resolution=*) resolution="${kv#*=}" ;;
        colormode=*) colormode="${kv#*=}" ;; language=*) language="${kv#*=}" ;;
      esac
    done
    vars+=(-d copies="$copies" -d media="$media" -d resolution="$resolution" -d colormode="$colormode"
           -d language="$language")
  fi
  out="$(ipp "$uri" "$test" -f "$file" "${vars[@]}")"
  LAST_SUBMIT="$out"
  echo "$out" | sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | head -n1
}

# The printer's defaults and ready media, as IPP gives them, sorted.
defaults_of() {
  ipp "$1" "$HERE/printer-defaults.test" | grep -E '^ +[a-z0-9-]+-(default|ready) \(' | sort
}

# job_state URI JOBID: "STATE|REASONS|MESSAGE".
job_state() {
  local out
  out="$(ipp "$1" "$HERE/job-state.test" -d jid="$2")"
  printf '%s|%s|%s\n' "$(echo "$out" | sed -n 's/^ *job-state (enum) = //p' | tail -n1)" \
    "$(echo "$out" | sed -n 's/^ *job-state-reasons ([^)]*) = //p' | tail -n1)" \
    "$(echo "$out" | sed -n 's/^ *job-state-message ([^)]*) = //p' | tail -n1)"
}

# wait_job URI JOBID [SECONDS]: until the job ended; prints job_state.
wait_job() {
  local state
  for _ in $(seq $(( ${3:-120} * 4 ))); do
    state="$(job_state "$1" "$2")"
    case "${state%%|*}" in canceled|aborted|completed) echo "$state"; return 0 ;; esac
    sleep 0.25
  done
  echo "$state"
  return 1
}

# print_and_wait URI FILE TYPE JOBNAME [NAME=VALUE ...]: sets JOB and STATE;
# false (with WHY) unless the job completed.
print_and_wait() {
  local uri="$1"
  JOB="$(submit "$@")"
  [ -n "$JOB" ] || { WHY="Print-Job of $4 got no job-id: $(echo "$LAST_SUBMIT" | grep -E 'status-code|status-message' | head -n2)"; return 1; }
  STATE="$(wait_job "$uri" "$JOB" 300)" || { WHY="job $JOB of $4 did not end: $STATE"; return 1; }
  [ "${STATE%%|*}" = completed ] || { WHY="job $JOB of $4 ended $STATE"; return 1; }
}

# ---- Jobs --------------------------------------------------------------------------
# check_job FILE [EXPECTED SUMMARY LINES ...]: wfview --check passes and its
# summary has every line given (a grep -F each).
check_job() {
  local file="$1" line summary
  shift
  [ -s "$file" ] || { WHY="no job in $file"; return 1; }
  "$WFVIEW" --check "$file" >"$WORK/check.out" 2>&1 || { WHY="wfview --check: $(tail -n 2 "$WORK/check.out")"; return 1; }
  summary="$("$WFVIEW" "$file" 2>&1)"
  for line in "$@"; do
    echo "$summary" | grep -qF -- "$line" || { WHY="the summary of $file has no '$line': $(echo "$summary" | grep -E 'sheet|resolution|copies|language' | tr '\n' ';')"; return 1; }
  done
}

# same_page JOB PAGE [jobcheck options]: the job's raster, decoded by
# libtiff, is the page sent (wfapp-jobcheck).
same_page() {
  local out
  out="$("$JOBCHECK" "$@" 2>&1)" || { WHY="wfapp-jobcheck $(basename "$1"): $out"; return 1; }
}

log_has() { grep -qE -- "$2" "${SDIR[$1]}/log"; }

# ---- Cases ---------------------------------------------------------------------------
PASSED=0
FAILED=0
SKIPPED=0
FAILED_NAMES=()
SKIP_REASON=""
skip() { SKIP_REASON="$*"; return 0; }

run_case() {
  local name="$1" start end
  shift
  echo "$name" | grep -qE -- "$PATTERN" || return 0
  echo "[ RUN      ] PrinterApp.$name"
  WHY=""
  SKIP_REASON=""
  start=$(date +%s%N)
  "$@"
  local rc=$?
  end=$(date +%s%N)
  local ms=$(( (end - start) / 1000000 ))
  if [ $rc -eq 0 ] && [ -n "$SKIP_REASON" ]; then
    echo "[  SKIPPED ] PrinterApp.$name ($SKIP_REASON)"
    SKIPPED=$((SKIPPED + 1))
  elif [ $rc -eq 0 ]; then
    echo "[       OK ] PrinterApp.$name ($ms ms)"
    PASSED=$((PASSED + 1))
  else
    echo "  $WHY"
    echo "[  FAILED  ] PrinterApp.$name ($ms ms)"
    FAILED=$((FAILED + 1))
    FAILED_NAMES+=("PrinterApp.$name")
  fi
}

. "$HERE/cases-print.sh"
. "$HERE/cases-conformance.sh"
. "$HERE/cases-faults.sh"
. "$HERE/cases-web.sh"
. "$HERE/cases-load.sh"
# The driverless CUPS queue runs last: run before the conformance cases it
# left them without their test documents (a fault of the suite not yet found).
run_case LpThroughADriverlessQueue case_lp_driverless_pdf

echo "[==========] $((PASSED + FAILED + SKIPPED)) tests ran."
echo "[  PASSED  ] $PASSED tests."
[ "$SKIPPED" -gt 0 ] && echo "[  SKIPPED ] $SKIPPED tests."
if [ "$FAILED" -gt 0 ]; then
  echo "[  FAILED  ] $FAILED tests, listed below:"
  for n in "${FAILED_NAMES[@]}"; do echo "[  FAILED  ] $n"; done
  exit 1
fi
exit 0
