#!/usr/bin/env bash
# A CUPS scheduler of the test's own with a driverless queue on a printer of
# the app: its configuration, spool, cache, state and log folders under
# WORK, a free port on the loopback address, no system cupsd touched. It
# adds the queue with "lpadmin -m everywhere" on PRINTER-URI (the scheduler
# makes the queue's PPD from the printer's IPP attributes), prints FILE with
# lp and the lp options given, and waits until the scheduler is done with
# the job (sent to the app). The queue's PPD is then WORK/queue.ppd. The
# scheduler is stopped on every way out, and every wait has a time limit.
#
# Usage: lp-driverless.sh WORK PRINTER-URI FILE [LP-OPTION...]
# Exit status 0 when the scheduler sent the job and completed it.
set -uo pipefail

WORK="$1"
URI="$2"
FILE="$3"
shift 3
rm -rf "$WORK"
mkdir -p "$WORK"/{etc,spool/tmp,cache,run,log}
chmod 755 "$WORK" "$WORK/etc"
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
  echo "lp-driverless: $*" >&2
  echo "---- error_log (last lines)" >&2
  grep -E '^[EW] ' "$WORK/log/error_log" 2>/dev/null | tail -n 20 >&2
  stop
  exit 1
}
trap stop EXIT
trap 'stop; exit 1' INT TERM

config() {
  cat >"$WORK/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$1
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel debug
MaxLogSize 0
JobRetryLimit 0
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

SERVER=""
for _ in 1 2 3 4 5; do
  PORT=$(( 20000 + (RANDOM % 20000) ))
  config "$PORT"
  cupsd -f -c "$WORK/etc/cupsd.conf" -s "$WORK/etc/cups-files.conf" &
  PID=$!
  for _ in $(seq 100); do
    kill -0 "$PID" 2>/dev/null || break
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

QUEUE=wfdrv_driverless
timeout 60 lpadmin -h "$SERVER" -p "$QUEUE" -E -v "$URI" -m everywhere ||
  fail "lpadmin -m everywhere could not add the queue on $URI"
# The scheduler writes the queue's PPD once lpadmin is answered.
for _ in $(seq 100); do [ -s "$WORK/etc/ppd/$QUEUE.ppd" ] && break; sleep 0.1; done
cp "$WORK/etc/ppd/$QUEUE.ppd" "$WORK/queue.ppd" 2>/dev/null || fail "the scheduler made no PPD"
REQUEST=$(timeout 30 lp -h "$SERVER" -d "$QUEUE" "$@" "$FILE") || fail "lp refused the job"
JOB=$(echo "$REQUEST" | sed -n 's/^request id is \([^ ]*\).*/\1/p')
[ -n "$JOB" ] || fail "lp gave no job id: $REQUEST"
echo "lp-driverless: $REQUEST"
for _ in $(seq 900); do
  timeout 5 lpstat -h "$SERVER" -o "$QUEUE" 2>/dev/null | grep -q "^$JOB " || break
  sleep 0.2
done
timeout 5 lpstat -h "$SERVER" -o "$QUEUE" 2>/dev/null | grep -q "^$JOB " && fail "the job did not finish within 180 s"
timeout 5 lpstat -h "$SERVER" -W completed -o "$QUEUE" | grep -q "^$JOB " ||
  fail "the job did not complete: $(timeout 5 lpstat -h "$SERVER" -W all -l -o "$QUEUE")"
echo "lp-driverless: job $JOB completed"
