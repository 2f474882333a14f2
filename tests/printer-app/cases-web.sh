# The web interface in a real browser (sourced by run-printer-app-tests.sh):
# Debian's chromium, driven by chromedriver through python3-selenium
# (web_ui.py). The screenshots it takes are the README's, in docs/.

SHOTS="$ROOT/docs"

have_browser() {
  [ -x /usr/bin/chromium ] && [ -x /usr/bin/chromedriver ] && "$PY" -c 'import selenium' 2>/dev/null
}

# web_ui LANG [web_ui.py options]: the browser with its own TMPDIR and HOME;
# 77 when it could not start.
web_ui() {
  local lang="$1"
  shift
  mkdir -p "$WORK/browser-$lang"
  env TMPDIR="$WORK/browser-$lang" HOME="$WORK/browser-$lang" timeout --kill-after=5 120 \
    "$PY" "$HERE/web_ui.py" "http://localhost:${SPORT[web]}" wide "$SHOTS" "$lang" "$@" >"$WORK/web-$lang.out" 2>&1
}

case_web_defaults() {
  have_browser || { skip "no browser: chromium, chromium-driver and python3-selenium are not all installed (scripts/install-deps.sh installs them)"; return 0; }
  make_data || return 1
  server_start web || return 1
  add_printer web wide "$(file_device web wide)" || return 1
  local uri out rc
  uri="$(printer_uri web wide)"
  [ "$(printer_attr "$uri" media-default)" = na_arch-e_36x48in ] || { WHY="media-default before: $(printer_attr "$uri" media-default)"; return 1; }
  [ "$(printer_attr "$uri" wfdrv-language-default)" = rtl ] || { WHY="wfdrv-language-default before: $(printer_attr "$uri" wfdrv-language-default)"; return 1; }

  # In English: the main roll set to A1 on the Media page, the output
  # language to NTRX+MMR on the Printing Defaults page, each form saved.
  web_ui en --media iso_a1_594x841mm --language ntrx
  rc=$?
  [ $rc -eq 77 ] && { skip "no browser: $(grep -m1 'web_ui:' "$WORK/web-en.out")"; return 0; }
  [ $rc -eq 0 ] || { WHY="the browser (en): $(grep -E 'FAIL|Error|error' "$WORK/web-en.out" | head -n 2 | tr '\n' ' ')"; return 1; }
  # The same pages in Italian.
  web_ui it || { WHY="the browser (it): $(grep -E 'FAIL|Error|error' "$WORK/web-it.out" | head -n 2 | tr '\n' ' ')"; return 1; }

  # The printer's defaults as IPP gives them.
  [ "$(printer_attr "$uri" media-default)" = iso_a1_594x841mm ] || { WHY="media-default after: $(printer_attr "$uri" media-default)"; return 1; }
  printer_attr "$uri" media-ready | grep -q iso_a1_594x841mm || { WHY="media-ready after: $(printer_attr "$uri" media-ready)"; return 1; }
  [ "$(printer_attr "$uri" wfdrv-language-default)" = ntrx ] || { WHY="wfdrv-language-default after: $(printer_attr "$uri" wfdrv-language-default)"; return 1; }

  # A job without options prints with them: NTRX+MMR (at 400 dpi, the
  # 600 dpi default as the dialog takes it) on A1, across the roll.
  JOB="$(submit "$uri" "$DATA/letter-100.png" image/png plain)"
  [ -n "$JOB" ] || { WHY="the job without options: $(status_of "$LAST_SUBMIT")"; return 1; }
  STATE="$(wait_job "$uri" "$JOB" 120)" || { WHY="the job without options did not end: $STATE"; return 1; }
  [ "${STATE%%|*}" = completed ] || { WHY="the job without options ended $STATE"; return 1; }
  check_job "${SDIR[web]}/out/wide/plain.prn" "language:     NTRX+MMR" "resolution:   400 dpi" "(33.1" "x 23.3" || return 1
  for out in status media defaults; do
    [ -s "$SHOTS/printer-app-$out-en.png" ] && [ -s "$SHOTS/printer-app-$out-it.png" ] ||
      { WHY="no screenshot of the $out page"; return 1; }
  done
}

run_case WebInterfaceSetsDefaults case_web_defaults
