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
  # A raster document is printed while it arrives: its job ends when the
  # document does, inside the page.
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

# set_printer URI "SYNTAX NAME VALUE" ...: one Set-Printer-Attributes
# request with those printer attributes (ipptool takes no variable for an
# attribute's name: the request is written out); prints ipptool's output.
set_printer() {
  local uri="$1" test="$WORK/set-printer.test" a
  shift
  {
    printf '{\n\tNAME "Set-Printer-Attributes"\n\tOPERATION Set-Printer-Attributes\n'
    printf '\tGROUP operation-attributes-tag\n\tATTR charset attributes-charset utf-8\n'
    printf '\tATTR naturalLanguage attributes-natural-language en\n\tATTR uri printer-uri $uri\n'
    printf '\tATTR name requesting-user-name $user\n\tGROUP printer-attributes-tag\n'
    for a in "$@"; do printf '\tATTR %s\n' "$a"; done
    printf '\tSTATUS successful-ok\n}\n'
  } >"$test"
  ipp "$uri" "$test"
}

# Set-Printer-Attributes with a value the printer does not offer: refused
# with client-error-attributes-or-values-not-supported and the attribute in
# the unsupported group (or, for an enum outside every enum, bad-request),
# and nothing of the request stored, not even its good values; likewise the
# web interface's defaults form. The defaults the printer offers are taken,
# and a job then prints with them.
case_defaults_the_printer_lacks() {
  fault_server || return 1
  local before after out bad
  before="$(defaults_of "$FAULT_URI")"
  [ -n "$before" ] || { WHY="Get-Printer-Attributes gave no defaults"; return 1; }
  for bad in "keyword wfdrv-language-default klingon" "keyword wfdrv-language-default RTL" \
             "name wfdrv-language-default rtl" "keyword wfdrv-language-default rtl,ntrx" \
             "keyword wfdrv-fill-default none" "keyword wfdrv-finisher-program-default program-99" \
             "keyword wfdrv-finisher-margin-default zz" "keyword wfdrv-manual-output-default true" \
             "integer wfdrv-margin-default 11" "integer wfdrv-margin-default -1" "keyword wfdrv-margin-default 5" \
             "integer wfdrv-tone-0-default 256" "integer wfdrv-tone-255-default -1" \
             "enum print-quality-default 2" "enum print-quality-default 6" "enum orientation-requested-default 2" \
             "enum orientation-requested-default 8" "keyword print-content-optimize-default drawing" \
             "integer print-darkness-default 50" "integer printer-darkness-configured 50" "integer print-speed-default 1" \
             "keyword label-mode-configured tear-off" "keyword media-default foo_bar" \
             "keyword media-default iso_a5_148x210mm" "keyword media-default custom_900x500mm_900x500mm" \
             "keyword media-default custom_914.4x15001mm_914.4x15001mm" "keyword media-ready na_letter_8.5x11in,foo" \
             "collection media-col-default {MEMBER collection media-size {MEMBER integer x-dimension 14800 MEMBER integer y-dimension 21000}}" \
             "collection media-col-ready {MEMBER keyword media-type photographic-glossy}" \
             "collection media-col-ready {MEMBER keyword media-source tray-1}"; do
    out="$(set_printer "$FAULT_URI" "enum print-quality-default 4" "keyword wfdrv-fill-default halftone" "$bad")"
    case "$(status_of "$out")" in
      client-error-attributes-or-values-not-supported) ;;
      client-error-bad-request) [ "${bad%% *}" = enum ] || { WHY="$bad: bad-request"; return 1; } ;;
      *) WHY="$bad: $(status_of "$out")"; return 1 ;;
    esac
    after="$(defaults_of "$FAULT_URI")"
    [ "$after" = "$before" ] || { WHY="$bad changed the defaults: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"; return 1; }
    alive faults || return 1
  done
  log_has faults "Set-Printer-Attributes client-error-attributes-or-values-not-supported \(wfdrv-language-default=klingon: the choices are rtl ntrx\)" ||
    { WHY="no log line for the refused language"; return 1; }
  # The same through the web interface's defaults form (its session token
  # from the form's page): "Bad printer defaults.", nothing stored.
  local page="http://localhost:${SPORT[faults]}/tarvo/printing" form token banner
  for form in wfdrv-language=klingon wfdrv-tone-128=256 wfdrv-margin=11 wfdrv-finisher-program=zz print-quality=zz \
              "wfdrv-language=ntrx&wfdrv-fill=none"; do
    token="$(curl -s -c "$WORK/cookies" --max-time 10 "$page" | grep -o 'name="session" value="[^"]*"' | head -n1 |
             sed 's/.*value="//; s/"$//')"
    [ -n "$token" ] || { WHY="the defaults form has no session token"; return 1; }
    banner="$(curl -s -b "$WORK/cookies" --max-time 10 -X POST -d "session=$token&$form" "$page" |
              grep -o 'class="banner">[^<]*' | sed 's/.*>//')"
    [ "$banner" = "Bad printer defaults." ] || { WHY="the form's $form: '$banner'"; return 1; }
    after="$(defaults_of "$FAULT_URI")"
    [ "$after" = "$before" ] || { WHY="the form's $form changed the defaults: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"; return 1; }
  done
  log_has faults "Defaults not saved: wfdrv-tone-128=256: the value is 0 to 255" ||
    { WHY="no log line for the form's refused tone level"; return 1; }
  # What the printer offers is taken (a roll's size as media-default); the
  # next job without options prints with it (draft: the lowest resolution).
  out="$(set_printer "$FAULT_URI" "keyword wfdrv-language-default ntrx" "integer wfdrv-margin-default 10" \
         "integer wfdrv-tone-0-default 255" "enum orientation-requested-default 7" \
         "keyword media-default custom_914.4x500mm_914.4x500mm" "enum print-quality-default 3")"
  [ "$(status_of "$out")" = successful-ok ] || { WHY="offered defaults refused: $(echo "$out" | grep status-message | head -n1)"; return 1; }
  after="$(defaults_of "$FAULT_URI")"
  for want in "wfdrv-language-default (keyword) = ntrx" "wfdrv-margin-default (integer) = 10" \
              "media-default (keyword) = custom_914.4x500mm_914.4x500mm"; do
    echo "$after" | grep -qF "$want" || { WHY="the defaults lack '$want': $(echo "$after" | grep media | tr "\n" " ")"; return 1; }
  done
  print_and_wait "$FAULT_URI" "$DATA/letter-100.png" image/png after-defaults || return 1
  check_job "$FAULT_OUT/after-defaults.prn" NTRX "resolution:   200 dpi" || return 1
  log_has faults "Job $JOB\] page 1: NTRX\+MMR, paper row 23 \(Pers_E-arch\).*, 500 mm" ||
    { WHY="the job did not print on 500 mm of the 36 in roll"; return 1; }
  # Back to the defaults the other cases expect.
  out="$(set_printer "$FAULT_URI" "keyword wfdrv-language-default rtl" "integer wfdrv-margin-default 0" \
         "integer wfdrv-tone-0-default 0" "enum orientation-requested-default 7" \
         "keyword media-default na_arch-e_36x48in" "enum print-quality-default 5")"
  [ "$(status_of "$out")" = successful-ok ] || { WHY="the defaults could not be set back"; return 1; }
}

run_case UnsupportedFormat case_unsupported_format
run_case MediaThePrinterLacks case_media_the_printer_lacks
run_case TruncatedPwgRaster case_truncated_pwg_raster
run_case DeviceRefusesThenPrints case_device_refuses_then_prints
run_case DeviceFailsMidJobThenPrints case_device_fails_mid_job_then_prints
run_case JobCancelledMidPage case_job_cancelled_mid_page
run_case DefaultsThePrinterLacksAreRefused case_defaults_the_printer_lacks

# A server told to stop while a request is in flight (the web interface's
# home page, asked for as the shutdown is) stops by itself, with status 0,
# every time.
case_stops_with_a_request_in_flight() {
  local i id
  for i in $(seq 12); do
    id="stop$i"
    server_start "$id" || return 1
    ( app "$id" shutdown >/dev/null 2>&1 & for _ in 1 2 3 4; do curl -s -o /dev/null --max-time 2 "http://localhost:${SPORT[$id]}/"; done; wait )
    for _ in $(seq 50); do kill -0 "${SPID[$id]}" 2>/dev/null || break; sleep 0.1; done
    kill -0 "${SPID[$id]}" 2>/dev/null && { WHY="stop $i: the server did not stop by itself within 5 s"; server_stop "$id"; return 1; }
    server_stop "$id"
    [ "${SEXIT[$id]}" = 0 ] || { WHY="stop $i: the server ended with status ${SEXIT[$id]}: $(tail -n 2 "${SDIR[$id]}/server.out")"; return 1; }
  done
}
run_case StopsWithARequestInFlight case_stops_with_a_request_in_flight
