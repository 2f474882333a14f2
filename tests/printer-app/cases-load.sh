# Load and access (sourced by run-printer-app-tests.sh).

# The server's resident memory in kB.
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/${SPID[$1]}/status" 2>/dev/null; }

# client_jobs URI CLIENT COUNT IDS: COUNT Print-Jobs one after another, each
# job's id appended to the file IDS as "CLIENT N ID" ("CLIENT N -" when
# refused).
client_jobs() {
  local uri="$1" client="$2" count="$3" ids="$4" n id
  for n in $(seq "$count"); do
    id="$(submit "$uri" "$DATA/letter-100.png" image/png "c$client-$n" media=na_letter_8.5x11in resolution=200dpi)"
    echo "$client $n ${id:--}" >>"$ids"
  done
}

# Completed jobs of server ID in the order its log has them.
completed_in_order() { sed -n 's/.*\[Job \([0-9]*\)\] Completed.*/\1/p' "${SDIR[$1]}/log"; }

LOAD_CLIENTS=5
LOAD_JOBS=10          # per client
# PAPPL keeps the 50 jobs in its history (their attributes, a few kB each);
# a leak of one page buffer a job would pass it by far.
LOAD_RSS_BOUND_KB=3072

case_load() {
  make_data || return 1
  server_start load || return 1
  add_printer load wide "$(file_device load wide)" || return 1
  local uri out="${SDIR[load]}/out/wide" out_order c ids="$WORK/load-ids" warm="$WORK/load-warm" before after
  uri="$(printer_uri load wide)"
  # Warm-up: every client once at the same time, so that the threads, the
  # allocator's arenas and the page path are all in use before the count.
  : >"$warm"
  local pids=()
  for c in $(seq "$LOAD_CLIENTS"); do client_jobs "$uri" "w$c" 1 "$warm" & pids+=($!); done
  wait "${pids[@]}"
  for _ in $(seq 240); do [ "$(completed_in_order load | wc -l)" -ge "$LOAD_CLIENTS" ] && break; sleep 0.25; done
  before="$(rss_kb load)"

  : >"$ids"
  local start end
  start=$(date +%s)
  pids=()
  for c in $(seq "$LOAD_CLIENTS"); do client_jobs "$uri" "$c" "$LOAD_JOBS" "$ids" & pids+=($!); done
  wait "${pids[@]}"
  local total=$((LOAD_CLIENTS * LOAD_JOBS))
  [ "$(grep -vc ' -$' "$ids")" -eq "$total" ] || { WHY="$(grep -c ' -$' "$ids") of $total jobs refused: $(status_of "$LAST_SUBMIT")"; return 1; }
  for _ in $(seq 1200); do
    [ "$(completed_in_order load | wc -l)" -ge $((total + LOAD_CLIENTS)) ] && break
    alive load || return 1
    sleep 0.25
  done
  end=$(date +%s)
  after="$(rss_kb load)"
  local done_ids
  done_ids="$(completed_in_order load | tail -n "$total")"
  [ "$(echo "$done_ids" | wc -l)" -eq "$total" ] || { WHY="$(echo "$done_ids" | wc -l) of $total jobs completed"; return 1; }
  [ "$(echo "$done_ids" | sort -n)" = "$(awk '{ print $3 }' "$ids" | sort -n)" ] || { WHY="the completed jobs are not the jobs taken"; return 1; }
  # In order: one job at a time, first come first served (job_order.py
  # reads the log), and each client's jobs taken in the order it sent them.
  out_order="$("$PY" "$HERE/job_order.py" "${SDIR[load]}/log" $(awk '{ print $3 }' "$ids"))" || { WHY="$out_order"; return 1; }
  for c in $(seq "$LOAD_CLIENTS"); do
    local mine
    mine="$(awk -v c="$c" '$1 == c { print $3 }' "$ids")"
    [ "$mine" = "$(echo "$mine" | sort -n)" ] || { WHY="client $c's jobs were taken out of order: $(echo "$mine" | tr '\n' ' ')"; return 1; }
    local n
    for n in $(seq "$LOAD_JOBS"); do
      check_job "$out/c$c-$n.prn" "resolution:   200 dpi" "279.4 x 215.9 mm" || return 1
    done
  done
  echo "  $total jobs from $LOAD_CLIENTS clients in $((end - start)) s; resident memory ${before} kB before, ${after} kB after"
  [ $((after - before)) -le "$LOAD_RSS_BOUND_KB" ] ||
    { WHY="resident memory grew by $((after - before)) kB (bound $LOAD_RSS_BOUND_KB kB)"; return 1; }
  alive load
}


# With authentication on (auth-service given, on the loopback address as
# well), the web interface's pages that change things and IPP's
# Set-Printer-Attributes need a signed-in user: without credentials, or
# with a wrong password, they are refused and change nothing. Printing
# needs none.
case_access() {
  make_data || return 1
  server_start access -o auth-service=wfdrv-printer-app || return 1
  # The local administrator adds the printer through the app's socket.
  add_printer access wide "$(file_device access wide)" || return 1
  local uri base before after page code refusals=0 out
  uri="$(printer_uri access wide)"
  base="http://localhost:${SPORT[access]}/wide"
  before="$(defaults_of "$uri")"
  echo "$before" | grep -q "wfdrv-language-default (keyword) = rtl" || { WHY="defaults: $before"; return 1; }
  for page in printing media delete; do
    code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$base/$page")"
    [ "$code" = 401 ] || { WHY="GET $page without credentials: HTTP $code"; return 1; }
    code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -X POST \
      -d 'session=0&wfdrv-language=ntrx&print-quality=draft&ready0-size=iso_a1_594x841mm' "$base/$page")"
    [ "$code" = 401 ] || { WHY="POST $page without credentials: HTTP $code"; return 1; }
    code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -u nobody:wrong -X POST \
      -d 'session=0&wfdrv-language=ntrx&print-quality=draft&ready0-size=iso_a1_594x841mm' "$base/$page")"
    [ "$code" = 401 ] || { WHY="POST $page with a wrong password: HTTP $code"; return 1; }
    refusals=$((refusals + 3))
  done
  out="$(ipp "$uri" "$HERE/set-defaults.test" -d media=iso_a1_594x841mm -d quality=3)"
  [ "$(status_of "$out")" = client-error-not-authenticated ] ||
    { WHY="Set-Printer-Attributes without credentials: $(status_of "$out")"; return 1; }
  refusals=$((refusals + 1))
  # Nothing changed: the defaults and ready media, the printer (not
  # deleted), and a job without options prints with the old defaults.
  after="$(defaults_of "$uri")"
  [ "$after" = "$before" ] || { WHY="the defaults changed: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 4 | tr '\n' ' ')"; return 1; }
  [ "$(grep -c 'Unauthorized$' "${SDIR[access]}/log")" -ge $((refusals - 3)) ] ||
    { WHY="$(grep -c 'Unauthorized$' "${SDIR[access]}/log") log lines for $refusals refusals"; return 1; }
  log_has access "Basic authentication of 'nobody' failed" || { WHY="no log line for the wrong password"; return 1; }
  JOB="$(submit "$uri" "$DATA/a4-300-sgray.pwg" image/pwg-raster open)"
  [ -n "$JOB" ] || { WHY="printing without credentials: $(status_of "$LAST_SUBMIT")"; return 1; }
  STATE="$(wait_job "$uri" "$JOB" 120)"
  [ "${STATE%%|*}" = completed ] || { WHY="the job without credentials ended $STATE"; return 1; }
  check_job "${SDIR[access]}/out/wide/open.prn" "language:     RTL/GL2" "resolution:   300 dpi" || return 1
  alive access
}

run_case FiftyJobsFromFiveClients case_load
run_case ChangesNeedASignedInUser case_access
