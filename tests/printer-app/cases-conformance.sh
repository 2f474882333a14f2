# CUPS's IPP suites against a printer of the app (sourced by
# run-printer-app-tests.sh): ipp-1.1.test, ipp-2.0.test and
# ipp-everywhere.test, with a JPEG document and the PWG raster samples
# ipp-everywhere.test names, made by wfapp-pwg. A suite passes when every
# test of it passes but those named in KNOWN_FAILURES, and those fail only
# on the attributes named there (see README, "Printing from any device").

SUITES=/usr/share/cups/ipptool
# What the suites expect that the app does not give, by test and attribute
# ("TEST-NAME-START|ATTRIBUTE"), and why (README):
#   orientation-requested-default: 'none' (7), PWG 5100.13's value, which
#     lets an image turn to fit the sheet; the suites want 3 to 6.
#   job-state-reasons of a held job: PAPPL 1.3's Print-Job response has no
#     job-state-reasons for a job it holds.
#   overrides-supported: PAPPL 1.3 has no page overrides.
#   printer-supply, printer-supply-description: the driver cannot read the
#     printer's supplies.
KNOWN_FAILURES=(
  "RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)|orientation-requested-default"
  "PWG 5100.12 section 6.2 - Required Printer Description Attributes|orientation-requested-default"
  "Print-Job with job-hold-until|job-state-reasons"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|overrides-supported"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|printer-supply"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|printer-supply-description"
)

CONF_SERVER=""
conformance_server() {
  [ -n "$CONF_SERVER" ] && return 0
  make_data || return 1
  server_start conf || return 1
  add_printer conf tarvo "$(file_device conf tarvo)" || return 1
  CONF_URI="$(printer_uri conf tarvo)"
  CONF_OUT="${SDIR[conf]}/out/tarvo"
  # A4 at 200 dpi by default, so that the suites' image jobs are quick.
  ipp "$CONF_URI" "$HERE/set-defaults.test" -d media=iso_a4_210x297mm -d quality=3 | grep -q '\[PASS\]' ||
    { WHY="Set-Printer-Attributes failed"; return 1; }
  CONF_DIR="$WORK/conformance"
  mkdir -p "$CONF_DIR"
  cp "$SUITES/ipp-1.1.test" "$SUITES/ipp-2.0.test" "$SUITES/ipp-everywhere.test" "$CONF_DIR/" ||
    { WHY="CUPS's IPP suites are missing (cups-ipp-utils)"; return 1; }
  "$PY" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], quality=90)' \
    "$ROOT/examples/photo.png" "$CONF_DIR/photo.jpg" || { WHY="no JPEG document"; return 1; }
  make_suite_documents || return 1
  make_everywhere_samples || return 1
  sleep 1  # printer-up-time is counted in whole seconds
  CONF_SERVER=conf
}

# The documents ipp-1.1.test and ipp-2.0.test name beside their own
# folder: JPEG photos in colour and grey (the printer takes JPEG), A4 and
# Letter drawings in PDF and PostScript (whose tests the suites skip: the
# printer takes neither).
make_suite_documents() {
  "$PY" - "$ROOT/examples/photo.png" "$CONF_DIR" <<'PYTHON' || { WHY="no JPEG photos for the suites"; return 1; }
import sys
from PIL import Image
photo = Image.open(sys.argv[1]).convert("RGB")
photo.save(sys.argv[2] + "/color.jpg", quality=90)
photo.convert("L").save(sys.argv[2] + "/gray.jpg", quality=90)
PYTHON
  local size
  for size in a4:595:842 letter:612:792; do
    local name="${size%%:*}" w h
    w="$(echo "$size" | cut -d: -f2)"
    h="$(echo "$size" | cut -d: -f3)"
    printf '%%!PS
<< /PageSize [%s %s] >> setpagedevice
0 setgray 4 setlinewidth
36 36 moveto %s 36 lineto %s %s lineto 36 %s lineto closepath stroke
showpage
'       "$w" "$h" $((w - 36)) $((w - 36)) $((h - 36)) $((h - 36)) >"$CONF_DIR/document-$name.ps"
    timeout 60 gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$CONF_DIR/document-$name.pdf"       "$CONF_DIR/document-$name.ps" || { WHY="gs could not make document-$name.pdf"; return 1; }
  done
}

# The samples ipp-everywhere.test names, relative to its folder (ipptool
# reads every FILE of a suite, even of the tests it skips): the resolutions
# and raster types the printer offers are pages of wfapp-pwg, the others
# empty files, whose tests the suite skips.
make_everywhere_samples() {
  local path dpi type kind
  for path in $(grep -o 'FILE pwg-raster-samples[^ ]*' "$CONF_DIR/ipp-everywhere.test" | sed 's/^FILE //' | sort -u); do
    mkdir -p "$CONF_DIR/$(dirname "$path")"
    dpi="$(echo "$path" | sed -n 's|^pwg-raster-samples-\([0-9]*\)dpi/.*|\1|p')"
    type="$(echo "$path" | cut -d/ -f2)"
    kind="$(basename "$path" | sed "s/-$type-${dpi}dpi\.pwg$//")"
    : >"$CONF_DIR/$path"
    case "$dpi:$type" in 300:sgray-8|300:srgb-8|600:sgray-8|600:srgb-8) ;; *) continue ;; esac
    local args=(--dpi "$dpi" --type "${type/-/_}")
    case "$kind" in
      color.jpg-4x6|gray.jpg-4x6) args+=(--size 101.6x152.4mm --image "$ROOT/examples/photo.png") ;;
      document-a4) args+=(--media iso_a4_210x297mm --pages 2) ;;
      document-letter) args+=(--media na_letter_8.5x11in --pages 2) ;;
      onepage-a4) args+=(--media iso_a4_210x297mm) ;;
      onepage-letter) args+=(--media na_letter_8.5x11in) ;;
      *) continue ;;
    esac
    "$PWG" "$CONF_DIR/$path" "${args[@]}" || { WHY="wfapp-pwg could not make $path"; return 1; }
  done
}

# run_suite NAME: the suite with -I (on past a failing test); false unless
# each of its failures is a known one.
run_suite() {
  local suite="$1" out pair unknown="" known
  out="$(cd "$CONF_DIR" && timeout --kill-after=5 900 ipptool -tI -f photo.jpg "$CONF_URI" "$suite" 2>&1)"
  echo "$out" >"$CONF_DIR/$suite.out"
  echo "$out" | grep -q '^ipptool: ' && { WHY="$suite: $(echo "$out" | grep '^ipptool: ' | head -n1)"; return 1; }
  # "TEST|ATTRIBUTE" for every EXPECTED line of a failed test, "TEST|" for
  # a failed test without one.
  while IFS= read -r pair; do
    known=""
    for k in "${KNOWN_FAILURES[@]}"; do [ "$pair" = "$k" ] && known=yes; done
    [ -n "$known" ] || unknown="$unknown; $pair"
  done < <(echo "$out" | awk '
      /\[(PASS|SKIP|FAIL)\]$/ { if (failing && !expected) print name "|"; failing = 0 }
      /\[FAIL\]$/ { name = $0; sub(/^ +/, "", name); sub(/ +\[FAIL\]$/, "", name); failing = 1; expected = 0; next }
      failing && /EXPECTED:/ { line = $0; sub(/^ *EXPECTED: (STATUS )?/, "", line); sub(/ .*/, "", line); print name "|" line; expected = 1 }
      END { if (failing && !expected) print name "|" }' | sort -u)
  local passed failed skipped
  passed="$(echo "$out" | grep -c '\[PASS\]$')"
  failed="$(echo "$out" | grep -c '\[FAIL\]$')"
  skipped="$(echo "$out" | grep -c '\[SKIP\]$')"
  SUITE_LINE="$((passed + failed + skipped)) tests, $passed passed, $failed failed, $skipped skipped"
  if [ -n "$unknown" ]; then
    WHY="$suite: $SUITE_LINE, unknown failures${unknown} (see $CONF_DIR/$suite.out)"
    return 1
  fi
  echo "  $suite: $SUITE_LINE; every failure a known one"
}

case_ipp_1_1() { conformance_server && run_suite ipp-1.1.test; }
case_ipp_2_0() { conformance_server && run_suite ipp-2.0.test; }

case_ipp_everywhere() {
  conformance_server || return 1
  run_suite ipp-everywhere.test || return 1
  # The suite only asks for the jobs to be accepted: every job of a page
  # size the printer has must also have printed; the 4x6 in samples (no
  # such sheet, narrower than any roll) are refused when they start.
  local log="${SDIR[conf]}/log" completed aborted unexpected
  completed="$(grep -c '\] Completed, job-impressions' "$log")"
  aborted="$(grep -c '\] Aborted, job-impressions' "$log")"
  unexpected="$(grep -E 'Job [0-9]+\] page [0-9]+: ' "$log" | grep -E '^E ' | grep -vc 'custom_4x6in')"
  [ "$unexpected" = 0 ] || { WHY="jobs failed for another reason than the 4x6 in size: $(grep -E '^E .*Job [0-9]+\] page' "$log" | grep -v custom_4x6in | head -n 2)"; return 1; }
  local refused
  refused="$(grep -E '^E .*Job [0-9]+\] page 1: .*custom_4x6in' "$log" | wc -l)"
  [ "$aborted" = "$refused" ] || { WHY="$aborted jobs aborted, $refused of them for the 4x6 in size"; return 1; }
  echo "  jobs: $completed completed, $aborted refused (the 4x6 in samples: no such sheet)"
}

# CUPS's own print-job.test (copies 1, every other attribute the
# printer's default: A4 at 200 dpi on the conformance cases' printer) in the
# three formats; each job is the newest file of the file device's folder.
case_cups_print_job_test() {
  conformance_server || return 1
  local doc type file out job
  for doc in a4-300-sgray.pwg:image/pwg-raster a4-100.jpg:image/jpeg a4-100.png:image/png; do
    type="${doc#*:}"
    file="$DATA/${doc%%:*}"
    out="$(ipp "$CONF_URI" "$SUITES/print-job.test" -f "$file" -d filetype="$type")"
    echo "$out" | grep -q '\[PASS\]' || { WHY="print-job.test of $type: $(echo "$out" | grep -E 'FAIL|status-code' | head -n3)"; return 1; }
    job="$(echo "$out" | sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | head -n1)"
    STATE="$(wait_job "$CONF_URI" "$job" 120)" || { WHY="job $job ($type) did not end: $STATE"; return 1; }
    [ "${STATE%%|*}" = completed ] || { WHY="job $job ($type) ended $STATE"; return 1; }
    out="$(ls -t "$CONF_OUT"/*.prn | head -n1)"
    case "$type" in
      image/pwg-raster)  # the page's own size and resolution
        check_job "$out" "296.6 x 209.9 mm" "resolution:   300 dpi" "copies:       1" || return 1
        same_page "$out" "$file" --across 2479 || return 1 ;;
      *)  # the default media and resolution, the page at 100 dpi scaled
        check_job "$out" "296.6 x 209.9 mm" "resolution:   200 dpi" "copies:       1" || return 1
        same_page "$out" "$DATA/a4-100.png" --scale 2 --across 1653 --tolerance 1 || return 1 ;;
    esac
    rm -f "$out"
  done
}

run_case Ipp11Suite case_ipp_1_1
run_case Ipp20Suite case_ipp_2_0
run_case IppEverywhereSuite case_ipp_everywhere
run_case CupsPrintJobTestInPwgRasterJpegAndPng case_cups_print_job_test
