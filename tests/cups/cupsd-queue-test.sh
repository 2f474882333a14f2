#!/usr/bin/env bash
# A real CUPS scheduler of its own, on the loopback address only: its own
# configuration, spool, cache, state and log folders under WORK, a free
# port, no system cupsd touched. It adds a queue with PPD and a file device,
# prints PDF with lp (by default two copies, A-ANSI, 200 dpi, bi-level; else
# the lp options given after PDF) and waits until the job is done; the job
# is then WORK/out/job.prn, the queue's IPP attributes as the scheduler
# reports them WORK/out/printer.txt, the filters' messages of the job
# WORK/out/filter.log. The scheduler is stopped on every way out (trap),
# and every wait has a time limit.
#
# Usage: tests/cups/cupsd-queue-test.sh WORK PPD PDF [LP-OPTION...]
# Exit status 0 when the job file was written and the job completed.
set -uo pipefail

WORK="$1"
PPD="$2"
PDF="$3"
shift 3
if [ "$#" -eq 0 ]; then
  set -- -n 2 -o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black
fi
rm -rf "$WORK"
mkdir -p "$WORK"/{etc,spool/tmp,cache,run,log,out}
# The scheduler runs filters as lp; the file device is written by it too.
chmod 755 "$WORK" "$WORK/etc"
chown lp:lp "$WORK/out" 2>/dev/null || chmod 777 "$WORK/out"
chmod 1777 "$WORK/spool/tmp"

PID=""
stop() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
    kill -TERM "$PID" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
  fi
  PID=""
}
fail() {
  echo "cupsd-queue-test: $*" >&2
  echo "---- error_log (last lines)" >&2
  tail -n 40 "$WORK/log/error_log" >&2 2>/dev/null
  stop
  exit 1
}
trap stop EXIT
trap 'stop; exit 1' INT TERM

write_config() {
  cat >"$WORK/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$1
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel debug
MaxLogSize 0
JobRetryLimit 0
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$WORK/etc/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $WORK/etc
RequestRoot $WORK/spool
TempDir $WORK/spool/tmp
CacheDir $WORK/cache
StateDir $WORK/run
DataDir /usr/share/cups
ServerBin /usr/lib/cups
AccessLog $WORK/log/access_log
ErrorLog $WORK/log/error_log
PageLog $WORK/log/page_log
User lp
Group lp
SystemGroup root
CONF
}

# A free port: try a few, the scheduler exits when it cannot listen.
SERVER=""
for attempt in 1 2 3 4 5; do
  PORT=$(( 20000 + (RANDOM % 20000) ))
  write_config "$PORT"
  cupsd -f -c "$WORK/etc/cupsd.conf" -s "$WORK/etc/cups-files.conf" &
  PID=$!
  for _ in $(seq 100); do
    if ! kill -0 "$PID" 2>/dev/null; then break; fi
    if timeout 5 lpstat -h "127.0.0.1:$PORT" -r 2>/dev/null | grep -q 'is running'; then
      SERVER="127.0.0.1:$PORT"
      break
    fi
    sleep 0.1
  done
  [ -n "$SERVER" ] && break
  stop
done
[ -n "$SERVER" ] || fail "the scheduler did not start"
echo "cupsd-queue-test: scheduler $PID on $SERVER"

QUEUE=wfdrv_test
timeout 30 lpadmin -h "$SERVER" -p "$QUEUE" -E -v "file://$WORK/out/job.prn" -P "$PPD" ||
  fail "lpadmin could not add the queue"
timeout 30 lpadmin -h "$SERVER" -p "$QUEUE" -o printer-error-policy=abort-job || true
REQUEST=$(timeout 30 lp -h "$SERVER" -d "$QUEUE" "$@" "$PDF") || fail "lp refused the job"
JOB=$(echo "$REQUEST" | sed -n 's/^request id is \([^ ]*\).*/\1/p')
[ -n "$JOB" ] || fail "lp gave no job id: $REQUEST"
echo "cupsd-queue-test: $REQUEST"

# Wait until the job is no longer pending or printing (at most 120 s).
done_=""
for _ in $(seq 600); do
  if ! timeout 5 lpstat -h "$SERVER" -o "$QUEUE" 2>/dev/null | grep -q "^$JOB "; then
    done_=yes
    break
  fi
  sleep 0.2
done
[ -n "$done_" ] || fail "the job did not finish within 120 s"
timeout 5 lpstat -h "$SERVER" -W completed -o "$QUEUE" | grep -q "^$JOB " ||
  fail "the job did not complete: $(timeout 5 lpstat -h "$SERVER" -W all -l -o "$QUEUE")"
[ -s "$WORK/out/job.prn" ] || fail "the queue's file is empty"
[ -s "$WORK/log/page_log" ] || fail "the scheduler logged no page"
timeout 30 ipptool -tv "ipp://$SERVER/printers/$QUEUE" get-printer-attributes.test >"$WORK/out/printer.txt" 2>&1 ||
  fail "ipptool could not read the queue's attributes"
grep -E '\[Job [0-9]+\] (page [0-9]+: |PAGE: |ERROR: |INFO: |[0-9]+ page)' "$WORK/log/error_log" >"$WORK/out/filter.log" || true
echo "cupsd-queue-test: job $JOB completed, $(stat -c %s "$WORK/out/job.prn") bytes"
stop
exit 0
