# The printer application's print cases (sourced by run-printer-app-tests.sh):
# the sub-commands, the capabilities against the driver's tables, and jobs
# in PWG raster, JPEG and PNG whose file-device output passes wfview --check,
# has the media, resolution and copies asked for, and whose raster decodes
# to the page sent.

DATA="$WORK/data"
mkdir -p "$DATA"

# The documents of the cases, made once.
make_data() {
  [ -e "$DATA/.made" ] && return 0
  "$PWG" "$DATA/a4-300-sgray.pwg" --media iso_a4_210x297mm --dpi 300 --type sgray_8 &&
  "$PWG" "$DATA/a2-600-srgb-2p.pwg" --media iso_a2_420x594mm --dpi 600 --type srgb_8 --pages 2 &&
  "$PWG" "$DATA/roll-914x500-400.pwg" --size 914.4x500mm --dpi 400 --type sgray_8 &&
  "$PWG" "$DATA/a2-50.png" --media iso_a2_420x594mm --dpi 50 --type sgray_8 --png &&
  "$PWG" "$DATA/letter-100.png" --media na_letter_8.5x11in --dpi 100 --type sgray_8 --png &&
  "$PY" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], quality=100)' \
    "$DATA/a2-50.png" "$DATA/a2-50.jpg" &&
  "$PWG" "$DATA/a3-100.png" --media iso_a3_297x420mm --dpi 100 --type sgray_8 --png &&
  "$PWG" "$DATA/a4-100.png" --media iso_a4_210x297mm --dpi 100 --type sgray_8 --png &&
  "$PY" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], quality=100)' \
    "$DATA/a4-100.png" "$DATA/a4-100.jpg" &&
  "$PY" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("L").save(sys.argv[2], resolution=100)' \
    "$DATA/a3-100.png" "$DATA/a3.pdf" || { WHY="the test documents could not be made"; return 1; }
  touch "$DATA/.made"
}

# The print cases' server and printer.
PRINT_SERVER=""
print_server() {
  [ -n "$PRINT_SERVER" ] && return 0
  make_data || return 1
  server_start print || return 1
  add_printer print tarvo "$(file_device print tarvo)" || return 1
  PRINT_SERVER=print
  PRINT_URI="$(printer_uri print tarvo)"
  PRINT_OUT="${SDIR[print]}/out/tarvo"
}

case_subcommands() {
  print_server || return 1
  local out
  out="$(app print drivers 2>&1)"
  echo "$out" | grep -q "^$DRIVER \"Tarvo 9150/9130 Wide Format\"" || { WHY="drivers: $out"; return 1; }
  out="$(app print status -d tarvo 2>&1)"
  echo "$out" | grep -q "^Running, idle since " || { WHY="status: $out"; return 1; }
  out="$(app print submit -d tarvo -o media=iso_a4_210x297mm -o printer-resolution=200dpi "$DATA/letter-100.png" 2>&1)" ||
    { WHY="submit: $out"; return 1; }
  local job
  job="$(echo "$out" | grep -oE '[0-9]+' | tail -n1)"
  [ -n "$job" ] || { WHY="submit gave no job id: $out"; return 1; }
  STATE="$(wait_job "$PRINT_URI" "$job" 120)" || { WHY="the submitted job did not end: $STATE"; return 1; }
  [ "${STATE%%|*}" = completed ] || { WHY="the submitted job ended $STATE"; return 1; }
  out="$(app print jobs -d tarvo 2>&1)"
  echo "$out" | grep -q "$job" || { WHY="jobs does not list job $job: $out"; return 1; }
}

# One attribute's values as ipptool shows them.
printer_attr() {
  ipp "$1" "$HERE/get-attribute.test" -d name="$2" |
    sed -n "s/^ *$2 ([^)]*) = //p" | tail -n1
}

case_capabilities() {
  print_server || return 1
  local v
  v="$(printer_attr "$PRINT_URI" media-supported)"
  for m in na_arch-e_36x48in iso_a0_841x1189mm iso_a4_210x297mm om_sp-a0_880x1230mm om_sp-a3_310x435mm \
           roll_min_215.9x1mm roll_max_914.4x15000mm; do
    echo ",$v," | grep -q ",$m," || { WHY="media-supported lacks $m: $v"; return 1; }
  done
  [ "$(echo "$v" | tr ',' '\n' | grep -vc '^roll_')" = 22 ] || { WHY="media-supported has not the 22 fixed sheets: $v"; return 1; }
  [ "$(printer_attr "$PRINT_URI" printer-resolution-supported)" = "200dpi,300dpi,400dpi,600dpi" ] ||
    { WHY="printer-resolution-supported: $(printer_attr "$PRINT_URI" printer-resolution-supported)"; return 1; }
  [ "$(printer_attr "$PRINT_URI" media-type-supported)" = "stationery-fine,film,auto,transparency" ] ||
    { WHY="media-type-supported: $(printer_attr "$PRINT_URI" media-type-supported)"; return 1; }
  [ "$(printer_attr "$PRINT_URI" output-bin-supported | tr ',' '\n' | wc -l)" = 15 ] ||
    { WHY="output-bin-supported: $(printer_attr "$PRINT_URI" output-bin-supported)"; return 1; }
  [ "$(printer_attr "$PRINT_URI" wfdrv-finisher-program-supported | tr ',' '\n' | wc -l)" = 21 ] ||
    { WHY="wfdrv-finisher-program-supported: $(printer_attr "$PRINT_URI" wfdrv-finisher-program-supported)"; return 1; }
  [ "$(printer_attr "$PRINT_URI" print-color-mode-supported)" = "auto,bi-level,color,monochrome" ] ||
    { WHY="print-color-mode-supported: $(printer_attr "$PRINT_URI" print-color-mode-supported)"; return 1; }
  # The defaults are the driver's default record's (wfplot --configure
  # prints it), as the PPD's are: the choices by the PPD's default choices
  # (their IPP keywords are the PPD's in small letters, words joined by
  # "-"), the numbers by the record.
  local record want got
  record="$("$BUILD/wfplot" --configure 2>/dev/null)"
  field() { echo "$record" | sed -n "s/^ *$1=//p"; }
  squash() { echo "$1" | tr 'A-Z' 'a-z' | tr -d '_-'; }
  for pair in WfLanguage:wfdrv-language-default WfFill:wfdrv-fill-default WfManualOutput:wfdrv-manual-output-default \
              WfFinisherProgram:wfdrv-finisher-program-default WfFinisherMargin:wfdrv-finisher-margin-default; do
    want="$(sed -n "s/^\*Default${pair%%:*}: *//p" "$PPD" | tr -d '\r')"
    got="$(printer_attr "$PRINT_URI" "${pair#*:}")"
    [ -n "$want" ] && [ "$(squash "$want")" = "$(squash "$got")" ] ||
      { WHY="${pair#*:} is '$got', the PPD's *Default${pair%%:*} '$want'"; return 1; }
  done
  [ "$(printer_attr "$PRINT_URI" wfdrv-margin-default)" = "$(field margin)" ] ||
    { WHY="wfdrv-margin-default is not the record's margin $(field margin)"; return 1; }
  local levels="" point
  for point in 0 64 128 192 255; do levels="$levels${levels:+,}$(printer_attr "$PRINT_URI" wfdrv-tone-$point-default)"; done
  [ "$levels" = "$(field toneCurve)" ] || { WHY="the tone levels' defaults are $levels, the record's curve $(field toneCurve)"; return 1; }
  [ "$(printer_attr "$PRINT_URI" output-bin-default)" = auto ] && [ "$(field outputBin)" = 0 ] ||
    { WHY="output-bin-default: $(printer_attr "$PRINT_URI" output-bin-default), the record's bin $(field outputBin)"; return 1; }
  printer_attr "$PRINT_URI" media-col-default | grep -q "media-type=stationery-fine" && [ "$(field paperType)" = 0 ] ||
    { WHY="media-col-default: $(printer_attr "$PRINT_URI" media-col-default), the record's paper type $(field paperType)"; return 1; }
  [ "$(printer_attr "$PRINT_URI" media-default)" = na_arch-e_36x48in ] ||
    { WHY="media-default: $(printer_attr "$PRINT_URI" media-default)"; return 1; }
  [ "$(printer_attr "$PRINT_URI" printer-resolution-default)" = "600dpi" ] ||
    { WHY="printer-resolution-default: $(printer_attr "$PRINT_URI" printer-resolution-default)"; return 1; }
}

case_pwg_raster_a4() {
  print_server || return 1
  print_and_wait "$PRINT_URI" "$DATA/a4-300-sgray.pwg" image/pwg-raster pwg-a4 || return 1
  check_job "$PRINT_OUT/pwg-a4.prn" "language:     RTL/GL2" "296.6 x 209.9 mm" "resolution:   300 dpi" "copies:       1" || return 1
  same_page "$PRINT_OUT/pwg-a4.prn" "$DATA/a4-300-sgray.pwg" --across 2479  # the A4 row: 8.266 in
}

case_pwg_raster_ntrx_copies() {
  print_server || return 1
  # NTRX+MMR takes 400 dpi for a page of 600 (as its dialog does).
  print_and_wait "$PRINT_URI" "$DATA/a2-600-srgb-2p.pwg" image/pwg-raster pwg-a2-ntrx language=ntrx copies=3 \
    media=iso_a2_420x594mm resolution=600dpi colormode=color || return 1
  check_job "$PRINT_OUT/pwg-a2-ntrx.prn" "NTRX" "copies:       3" "resolution:   400 dpi" || return 1
  # The A2 row is 16.533 in wide (6613 dots), ISO A2 420 mm: the rest of
  # each line is cut.
  for page in 1 2; do
    same_page "$PRINT_OUT/pwg-a2-ntrx.prn" "$DATA/a2-600-srgb-2p.pwg" --page $page --scale 0.666667 --across 6613 || return 1
  done
  log_has print "page 1: NTRX\+MMR, paper row 13 \(A2\).*at 600 dpi, printed at 400 dpi" ||
    { WHY="the log does not say that the 600 dpi page printed at 400 dpi"; return 1; }
}

case_jpeg_with_options() {
  print_server || return 1
  # PAPPL prints every copy of an image as a page: two jobs of one copy.
  print_and_wait "$PRINT_URI" "$DATA/a2-50.jpg" image/jpeg jpeg-a2 media=iso_a2_420x594mm resolution=200dpi copies=2 || return 1
  check_job "$PRINT_OUT/jpeg-a2.prn" "593.3 x 419.9 mm" "resolution:   200 dpi" "copies:       1" || return 1
  for page in 1 2; do same_page "$PRINT_OUT/jpeg-a2.prn" "$DATA/a2-50.png" --page $page --scale 4 --tolerance 5 || return 1; done
  "$JOBCHECK" "$PRINT_OUT/jpeg-a2.prn" "$DATA/a2-50.png" --page 3 >/dev/null 2>&1 &&
    { WHY="two copies made more than two jobs"; return 1; }
  return 0
}

case_png_bi_level() {
  print_server || return 1
  print_and_wait "$PRINT_URI" "$DATA/letter-100.png" image/png png-letter media=na_letter_8.5x11in resolution=300dpi \
    colormode=bi-level || return 1
  check_job "$PRINT_OUT/png-letter.prn" "279.4 x 215.9 mm" "resolution:   300 dpi" "copies:       1" || return 1
  same_page "$PRINT_OUT/png-letter.prn" "$DATA/letter-100.png" --scale 3
}

case_custom_length_on_a_roll() {
  print_server || return 1
  # 500 mm of the 36 in roll: a sheet wider than long.
  print_and_wait "$PRINT_URI" "$DATA/roll-914x500-400.pwg" image/pwg-raster roll-500 || return 1
  check_job "$PRINT_OUT/roll-500.prn" "914.4 x 500.0 mm" "resolution:   400 dpi" || return 1
  log_has print "paper row 23 \(Pers_E-arch\).*, 500 mm" || { WHY="the log names no custom length of row 23"; return 1; }
  same_page "$PRINT_OUT/roll-500.prn" "$DATA/roll-914x500-400.pwg"
}

# Apple raster (URF, as iOS sends it) of an A4 drawing at 300 dpi, made by
# Ghostscript with a PNG of the same drawing: PAPPL reads it with libcups
# (the app reads PWG raster only).
case_apple_raster() {
  print_server || return 1
  local ps="$DATA/urf-drawing.ps"
  printf '%%!PS\n0 setgray 20 setlinewidth 72 72 moveto 500 740 lineto stroke\n100 400 200 150 rectfill showpage\n' >"$ps"
  timeout 60 gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=urf -r300 -sPAPERSIZE=a4 -dcupsColorSpace=18 -dcupsBitsPerColor=8 \
    -sOutputFile="$DATA/a4.urf" "$ps" >/dev/null 2>&1 &&
    timeout 60 gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -sPAPERSIZE=a4 -sOutputFile="$DATA/a4-urf.png" "$ps" \
      >/dev/null 2>&1 || { WHY="Ghostscript made no Apple raster or PNG"; return 1; }
  print_and_wait "$PRINT_URI" "$DATA/a4.urf" image/urf urf-a4 || return 1
  check_job "$PRINT_OUT/urf-a4.prn" "language:     RTL/GL2" "296.6 x 209.9 mm" "resolution:   300 dpi" || return 1
  same_page "$PRINT_OUT/urf-a4.prn" "$DATA/a4-urf.png" --across 2479
}

case_lp_driverless_pdf() {
  print_server || return 1
  command -v cupsd >/dev/null && command -v lpadmin >/dev/null || { skip "no CUPS scheduler (cups, cups-client)"; return 0; }
  # A PDF of an A3 page (the test page at 100 dpi) through a scheduler of the
  # test's own: its driverless queue on the app's printer (lpadmin -m
  # everywhere) renders it and sends it as a raster, two copies, A3, high
  # quality (the queue's 600 dpi).
  local out
  out="$("$HERE/lp-driverless.sh" "$WORK/cups" "$PRINT_URI" "$DATA/a3.pdf" -n 2 -o media=iso_a3_297x420mm \
          -o print-quality=5 -t lp-a3 2>&1)" || { WHY="$(echo "$out" | grep -v '^[WD] ' | tail -n 4 | tr '\n' ' ')"; return 1; }
  grep -q '^\*cupsPrintQuality High: "<</HWResolution\[600 600\]>>setpagedevice"' "$WORK/cups/queue.ppd" ||
    { WHY="the queue's PPD has no 600 dpi quality"; return 1; }
  # The scheduler's copies reach the app as pages: a job a page here.
  check_job "$PRINT_OUT/lp-a3.prn" "language:     RTL/GL2" "419.9 x 296.6 mm" "resolution:   600 dpi" || return 1
  for page in 1 2; do
    same_page "$PRINT_OUT/lp-a3.prn" "$DATA/a3-100.png" --page $page --scale 6 --tolerance 0.5 || return 1
  done
  "$JOBCHECK" "$PRINT_OUT/lp-a3.prn" "$DATA/a3-100.png" --page 3 >/dev/null 2>&1 && { WHY="two copies made more than two pages"; return 1; }
  return 0
}

run_case Subcommands case_subcommands
run_case CapabilitiesAreTheDriversTables case_capabilities
run_case PwgRasterA4 case_pwg_raster_a4
run_case PwgRasterNtrxAt600DpiPrintsAt400WithCopies case_pwg_raster_ntrx_copies
run_case JpegWithMediaResolutionAndCopies case_jpeg_with_options
run_case PngBiLevel case_png_bi_level
run_case CustomLengthOnARoll case_custom_length_on_a_roll
run_case AppleRaster case_apple_raster
