# Bad input and failing devices (sourced by run-printer-app-tests.sh): each
# gets its IPP status or its job's state, reasons and message, and a log
# line; the server stays up, nothing of a failed page reaches the device,
# and the next job prints.

FAULT_SERVER=""
fault_server() {
  [ -n "$FAULT_SERVER" ] && return 0
  make_data || return 1
  server_start faults || return 1
  add_printer faults tarvo "$(file_device faults tarvo)" || return 1
  FAULT_URI="$(printer_uri faults tarvo)"
  FAULT_OUT="${SDIR[faults]}/out/tarvo"
  FAULT_SERVER=faults
}

alive() { kill -0 "${SPID[$1]}" 2>/dev/null || { WHY="the server $1 is gone: $(tail -n 3 "${SDIR[$1]}/server.out")"; return 1; }; }

# The next job prints: a small PNG on the printer, checked by wfview.
next_job_prints() {
  local uri="$1" out="$2" name="$3"
  print_and_wait "$uri" "$DATA/letter-100.png" image/png "$name" media=na_letter_8.5x11in resolution=200dpi || return 1
  check_job "$out/$name.prn" "resolution:   200 dpi"
}

# status_of OUTPUT: the status-code ipptool printed.
status_of() { echo "$1" | sed -n 's/^ *status-code = \([a-z-]*\).*/\1/p' | head -n1; }

# job_named URI NAME: the id of the printer's last job named NAME (Get-Jobs
# lists the newest first, each job's attributes between separators).
job_named() {
  ipp "$1" "$HERE/jobs.test" | awk -v name="$2" '
    function done_job() { if (jname == name && jid != "" && found == "") found = jid; jname = ""; jid = "" }
    /-- separator --/ { done_job() }
    /job-id \(integer\) = / { jid = $NF }
    /job-name \(nameWithoutLanguage\) = / { jname = $NF }
    END { done_job(); print found }'
}

case_unsupported_format() {
  fault_server || return 1
  local out type file
  timeout 60 gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$DATA/page.pdf" -c showpage ||
    { WHY="gs made no PDF"; return 1; }
  # PAPPL 1.3 takes a document of a format it does not list and stops its
  # job when the job starts.
  for type in text/plain application/pdf; do
    file="$ROOT/README.md"
    [ "$type" = application/pdf ] && file="$DATA/page.pdf"
    JOB="$(submit "$FAULT_URI" "$file" "$type" "${type#*/}")"
    [ -n "$JOB" ] || { WHY="$type: $(status_of "$LAST_SUBMIT")"; return 1; }
    STATE="$(wait_job "$FAULT_URI" "$JOB" 60)"
    case "$STATE" in aborted\|*) ;; *) WHY="the $type job ended $STATE"; return 1 ;; esac
    log_has faults "Job $JOB\] Unable to process job with format '$type'" || { WHY="no log line for the $type job"; return 1; }
  done
  # Bytes of no format PAPPL knows, sent as application/octet-stream: the
  # job is taken, and stops with document-format-error and the formats the
  # printer takes.
  head -c 20000 /dev/urandom | tr -d '\000' >"$DATA/noise.bin"
  JOB="$(submit "$FAULT_URI" "$DATA/noise.bin" application/octet-stream noise)"
  [ -n "$JOB" ] || { WHY="the octet-stream job was refused: $(status_of "$LAST_SUBMIT")"; return 1; }
  STATE="$(wait_job "$FAULT_URI" "$JOB" 60)"
  case "$STATE" in aborted\|*document-format-error*\|*"none of the formats the printer takes"*) ;;
    *) WHY="the octet-stream job ended $STATE"; return 1 ;; esac
  log_has faults "Job $JOB\] .*none of the formats the printer takes" || { WHY="no log line for the octet-stream job"; return 1; }
  alive faults && next_job_prints "$FAULT_URI" "$FAULT_OUT" after-format
}

case_media_the_printer_lacks() {
  fault_server || return 1
  local out
  # A5 is no sheet of the printer's: refused with ipp-attribute-fidelity,
  # else ignored (the printer's default media) and named in the response.
  out="$(ipp "$FAULT_URI" "$HERE/print-job-media.test" -f "$DATA/letter-100.png" -d jobname=a5-exact -d filetype=image/png \
         -d media=iso_a5_148x210mm -d fidelity=true)"
  [ "$(status_of "$out")" = client-error-attributes-or-values-not-supported ] ||
    { WHY="media A5 with fidelity: $(status_of "$out")"; return 1; }
  echo "$out" | grep -q "job-id (integer)" && { WHY="media A5 with fidelity made a job"; return 1; }
  log_has faults "Job refused: the request asks for ipp-attribute-fidelity" || { WHY="no log line for the refusal"; return 1; }
  [ -z "$(job_named "$FAULT_URI" a5-exact)" ] || { WHY="a job a5-exact is listed"; return 1; }
  out="$(ipp "$FAULT_URI" "$HERE/print-job-media.test" -f "$DATA/letter-100.png" -d jobname=a5 -d filetype=image/png \
         -d media=iso_a5_148x210mm -d fidelity=false)"
  [ "$(status_of "$out")" = successful-ok-ignored-or-substituted-attributes ] ||
    { WHY="media A5 without fidelity: $(status_of "$out")"; return 1; }
  echo "$out" | grep -q "media (keyword) = iso_a5_148x210mm" || { WHY="the response names no unsupported media"; return 1; }
  # 500 x 700 mm is within the rolls' range but no roll is 500 mm wide:
  # taken, and stopped when the page begins.
  out="$(ipp "$FAULT_URI" "$HERE/print-job-size.test" -f "$DATA/letter-100.png" -d jobname=w500 -d filetype=image/png \
         -d x=50000 -d y=70000)"
  JOB="$(echo "$out" | sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | head -n1)"
  [ -n "$JOB" ] || { WHY="the 500 x 700 mm job: $(status_of "$out")"; return 1; }
  STATE="$(wait_job "$FAULT_URI" "$JOB" 60)"
  case "$STATE" in aborted\|*document-unprintable-error*) ;; *) WHY="the 500 x 700 mm job ended $STATE"; return 1 ;; esac
  log_has faults "Job $JOB\] page 1: .*(not in the printer.{1,2}s paper table|does not have)" ||
    { WHY="no log line names the paper: $(grep "Job $JOB\]" "${SDIR[faults]}/log" | grep -E '^E ' | head -n1)"; return 1; }
  [ ! -s "$FAULT_OUT/w500.prn" ] || { WHY="the refused page left bytes on the device"; return 1; }
  # A raster page of a size the printer lacks (4 x 6 in).
  "$PWG" "$DATA/4x6.pwg" --size 101.6x152.4mm --dpi 300 || { WHY="no 4x6 page"; return 1; }
  JOB="$(submit "$FAULT_URI" "$DATA/4x6.pwg" image/pwg-raster card)"
  STATE="$(wait_job "$FAULT_URI" "$JOB" 60)"
  case "$STATE" in aborted\|*document-unprintable-error*) ;; *) WHY="the 4x6 in page ended $STATE"; return 1 ;; esac
  alive faults && next_job_prints "$FAULT_URI" "$FAULT_OUT" after-media
}

case_truncated_pwg_raster() {
  fault_server || return 1
  "$PWG" "$DATA/cut.pwg" --media iso_a3_297x420mm --dpi 300 --cut-at-line 1500 || { WHY="no cut raster"; return 1; }
  # PAPPL reads a raster document while it prints it and waits for the rest
  # of the page (a minute) before it ends it; the client gets no answer.
  submit "$FAULT_URI" "$DATA/cut.pwg" image/pwg-raster cut >/dev/null
  JOB="$(job_named "$FAULT_URI" cut)"
  [ -n "$JOB" ] || { WHY="no job named cut"; return 1; }
  STATE="$(wait_job "$FAULT_URI" "$JOB" 120)"
  case "$STATE" in aborted\|*document-format-error*\|*"page ended after"*) ;; *) WHY="the cut raster's job ended $STATE"; return 1 ;; esac
  log_has faults "Job $JOB\] page 1: the page ended after 1[0-9]{3} of its 4960 lines" ||
    { WHY="no log line for the cut page: $(grep -E "^E .*Job $JOB\]" "${SDIR[faults]}/log" | head -n1)"; return 1; }
  [ ! -s "$FAULT_OUT/cut.prn" ] || { WHY="the cut page left $(stat -c %s "$FAULT_OUT/cut.prn") bytes on the device"; return 1; }
  alive faults && next_job_prints "$FAULT_URI" "$FAULT_OUT" after-cut
}

# A raw port of the test's own: socket_printer.py on PORT, its connections
# in OUT.1, OUT.2, ...
listen_on() {
  local port="$1" out="$2"
  shift 2
  "$PY" "$HERE/socket_printer.py" "$port" "$out" "$@" >"$out.log" 2>&1 &
  LISTENERS+=($!)
  LISTENER=$!
  for _ in $(seq 50); do grep -q listening "$out.log" 2>/dev/null && return 0; sleep 0.1; done
  WHY="the test's printer port $port did not listen"
  return 1
}
stop_listener() { kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

printer_reasons() { printer_attr "$1" printer-state-reasons; }

case_device_refuses_then_prints() {
  fault_server || return 1
  local port
  port="$(free_port)"
  add_printer faults refusing "socket://127.0.0.1:$port" || return 1
  local uri
  uri="$(printer_uri faults refusing)"
  JOB="$(submit "$uri" "$DATA/letter-100.png" image/png refused)"
  STATE="$(wait_job "$uri" "$JOB" 60)" || { WHY="the job to a refusing port did not end: $STATE"; return 1; }
  case "$STATE" in aborted\|*\|*"connection refused by the printer at 127.0.0.1:$port"*) ;; *) WHY="the refused job ended $STATE"; return 1 ;; esac
  printer_reasons "$uri" | grep -q offline || { WHY="printer-state-reasons: $(printer_reasons "$uri")"; return 1; }
  log_has faults "Job $JOB\] connection refused" || { WHY="no log line for the refusal"; return 1; }
  # The printer comes up: the next job prints to it.
  listen_on "$port" "$WORK/port-$port" || return 1
  print_and_wait "$uri" "$DATA/letter-100.png" image/png after-refusal media=na_letter_8.5x11in resolution=200dpi ||
    { stop_listener "$LISTENER"; return 1; }
  sleep 0.5
  stop_listener "$LISTENER"
  check_job "$WORK/port-$port.1" "resolution:   200 dpi" || return 1
  printer_reasons "$uri" | grep -q offline && { WHY="still offline: $(printer_reasons "$uri")"; return 1; }
  alive faults
}

case_device_fails_mid_job_then_prints() {
  fault_server || return 1
  local port
  port="$(free_port)"
  listen_on "$port" "$WORK/cut-$port" --close-after 40000 || return 1
  add_printer faults dropping "socket://127.0.0.1:$port" || return 1
  local uri
  uri="$(printer_uri faults dropping)"
  # A2 at 600 dpi, in grey: a job of megabytes, the port closes after 40 kB.
  JOB="$(submit "$uri" "$DATA/a2-50.jpg" image/jpeg dropped)"
  STATE="$(wait_job "$uri" "$JOB" 120)" || { WHY="the job to a failing port did not end: $STATE"; stop_listener "$LISTENER"; return 1; }
  stop_listener "$LISTENER"
  case "$STATE" in aborted\|*\|*"printer at 127.0.0.1:$port"*) ;; *) WHY="the job cut by the port ended $STATE"; return 1 ;; esac
  # The page went out whole into the connection's buffers; the port's close
  # shows when the job ends.
  log_has faults "Job $JOB\] (page 1|end of job): .*127.0.0.1:$port" ||
    { WHY="no log line for the failed write: $(grep -E "^E .*Job $JOB\]" "${SDIR[faults]}/log" | head -n1)"; return 1; }
  # The same port, now whole: the next job prints.
  listen_on "$port" "$WORK/whole-$port" || return 1
  print_and_wait "$uri" "$DATA/letter-100.png" image/png after-drop media=na_letter_8.5x11in resolution=200dpi ||
    { stop_listener "$LISTENER"; return 1; }
  sleep 0.5
  stop_listener "$LISTENER"
  check_job "$WORK/whole-$port.1" "resolution:   200 dpi" || return 1
  alive faults
}

case_job_cancelled_mid_page() {
  fault_server || return 1
  # E-arch at 600 dpi from a JPEG: a page of seconds, cancelled once it prints.
  JOB="$(submit "$FAULT_URI" "$DATA/a2-50.jpg" image/jpeg cancelled)"
  [ -n "$JOB" ] || { WHY="no job to cancel"; return 1; }
  for _ in $(seq 200); do
    log_has faults "Job $JOB\] page 1: RTL/GL2" && break
    sleep 0.05
  done
  sleep 0.5
  ipp "$FAULT_URI" "$HERE/cancel-job.test" -d jid="$JOB" | grep -q '\[PASS\]' || { WHY="Cancel-Job failed"; return 1; }
  STATE="$(wait_job "$FAULT_URI" "$JOB" 60)" || { WHY="the cancelled job did not end: $STATE"; return 1; }
  case "$STATE" in canceled\|*) ;; *) WHY="the cancelled job ended $STATE"; return 1 ;; esac
  log_has faults "Job $JOB\] .*cancelled; nothing of the page was sent|Job $JOB\] .*Canceled" ||
    { WHY="no log line for the cancel"; return 1; }
  [ ! -s "$FAULT_OUT/cancelled.prn" ] || { WHY="the cancelled page left $(stat -c %s "$FAULT_OUT/cancelled.prn") bytes"; return 1; }
  alive faults && next_job_prints "$FAULT_URI" "$FAULT_OUT" after-cancel
}

run_case UnsupportedFormat case_unsupported_format
run_case MediaThePrinterLacks case_media_the_printer_lacks
run_case TruncatedPwgRaster case_truncated_pwg_raster
run_case DeviceRefusesThenPrints case_device_refuses_then_prints
run_case DeviceFailsMidJobThenPrints case_device_fails_mid_job_then_prints
run_case JobCancelledMidPage case_job_cancelled_mid_page
