#!/usr/bin/env bash
# Pages per minute of an E-size page (E-arch, 36 x 48 in) at 600 dpi
# through the CUPS filter rastertowfdrv, beside CUPS's own raster stage for
# the same page in the same run: cupsfilter from the PDF to CUPS raster
# (pdftopdf and gstoraster, Ghostscript rendering the page). Each stage runs
# RUNS times (default 3); the best time counts.
#
# Usage: bench/cups_bench.sh [BUILD_DIR]   (default build/linux32)
# Cases: Black (1-bit pages, bi-level images), Gray (8-bit pages, colour
# images) and RGB (24-bit pages, colour images) in RTL/GL2 at 600 dpi,
# Black in NTRX+MMR at 400 dpi, and Black in NTRX+MMR at the PPD's 600 dpi
# (the filter combines the page's lines 3 into 2). The filter's peak memory
# (maximum resident set, /usr/bin/time) is printed beside its time.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/linux32}"
BUILD="$(cd "$BUILD" && pwd)"
RUNS="${RUNS:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

"$BUILD/wfdrv-ppd" --filter "$BUILD/rastertowfdrv" -o "$WORK/bench.ppd"

# A drawing on the E-arch sheet: a frame, a grid of lines, filled boxes and
# a grey band (2592 x 3456 points).
cat >"$WORK/e.ps" <<'PS'
%!PS
<< /PageSize [2592 3456] >> setpagedevice
0 setgray 4 setlinewidth
36 36 2520 3384 rectstroke
1 setlinewidth
72 72 2520 { dup 72 moveto 3384 lineto stroke } for
72 72 3384 { 72 exch moveto 2520 0 rlineto stroke } for
0 1 20 { 100 mul 200 add 600 60 60 rectfill } for
0.5 setgray 200 2000 2000 300 rectfill
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$WORK/e.pdf" "$WORK/e.ps"

# The best of RUNS wall-clock times of a command whose output goes to a
# file (as a stage's output goes to the next one), in seconds.
best_time() {
  local best="" t start end
  for _ in $(seq "$RUNS"); do
    start=$(date +%s.%N)
    "$@" >"$WORK/out" 2>/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

printf '%-26s %14s %14s %14s %8s %10s\n' "case" "CUPS raster s" "filter s" "filter ppm" "ratio" "filter MB"
for case in "RTL/GL2 600 dpi Black|-o Resolution=600dpi -o ColorModel=Black|" \
            "RTL/GL2 600 dpi Gray|-o Resolution=600dpi -o ColorModel=Gray|" \
            "RTL/GL2 600 dpi RGB|-o Resolution=600dpi -o ColorModel=RGB|" \
            "NTRX+MMR 400 dpi Black|-o Resolution=400dpi -o ColorModel=Black|WfLanguage=NTRX" \
            "NTRX+MMR 600->400 Black|-o Resolution=600dpi -o ColorModel=Black|WfLanguage=NTRX"; do
  IFS='|' read -r name options filterOptions <<<"$case"
  # shellcheck disable=SC2086
  cupsfilter -e -p "$WORK/bench.ppd" -m application/vnd.cups-raster -o PageSize=E-arch $options \
    "$WORK/e.pdf" >"$WORK/e.ras" 2>/dev/null
  # shellcheck disable=SC2086
  raster=$(best_time cupsfilter -e -p "$WORK/bench.ppd" -m application/vnd.cups-raster -o PageSize=E-arch \
    $options "$WORK/e.pdf")
  filter=$(best_time env PPD="$WORK/bench.ppd" "$BUILD/rastertowfdrv" 1 bench bench 1 "$filterOptions" "$WORK/e.ras")
  PPD="$WORK/bench.ppd" /usr/bin/time -f '%M' -o "$WORK/e.mem" "$BUILD/rastertowfdrv" 1 bench bench 1 \
    "$filterOptions" "$WORK/e.ras" >"$WORK/e.prn" 2>"$WORK/e.err" ||
    { echo "the filter failed:"; cat "$WORK/e.err"; exit 1; }
  ppm=$(echo "60 / $filter" | bc -l)
  ratio=$(echo "$raster / $filter" | bc -l)
  printf '%-26s %14.2f %14.2f %14.1f %7.2fx %10d   (raster %d MB, job %d kB)\n' "$name" "$raster" "$filter" "$ppm" \
    "$ratio" $(( $(tail -1 "$WORK/e.mem") >> 10 )) $(( $(stat -c %s "$WORK/e.ras") >> 20 )) \
    $(( $(stat -c %s "$WORK/e.prn") >> 10 ))
done
echo "ratio: CUPS's raster stage time / the filter's time for the same page (above 1: the filter is faster)"
