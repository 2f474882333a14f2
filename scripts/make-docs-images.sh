#!/usr/bin/env bash
# The README's photo previews as the build makes them: examples/photo.plot
# plotted by BUILD_DIR/wfplot in RTL/GL2 and in NTRX+MMR, each job previewed
# at 30 dpi by wfview's reader (wfplot --preview), into OUT_DIR/photo_rtl.png
# and OUT_DIR/photo_ntrx.png. `make docs-images` (and `make demo`) writes
# them into docs/; tests/linux/docs_images_test.cpp makes them into a
# scratch folder and compares their pixels with the committed ones.
#
# Usage: scripts/make-docs-images.sh BUILD_DIR OUT_DIR
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:?usage: scripts/make-docs-images.sh BUILD_DIR OUT_DIR}"
OUT="${2:?usage: scripts/make-docs-images.sh BUILD_DIR OUT_DIR}"
WFPLOT="$BUILD/wfplot"
[ -x "$WFPLOT" ] || { echo "make-docs-images: $WFPLOT is not built" >&2; exit 1; }
mkdir -p "$OUT"
JOBS="$(mktemp -d "${TMPDIR:-/tmp}/wf-docs.XXXXXX")"
trap 'rm -rf "$JOBS"' EXIT

for language in rtl ntrx; do
  options=()
  [ "$language" = ntrx ] && options=(--ntrx)
  "$WFPLOT" "${options[@]}" "$ROOT/examples/photo.plot" -o "$JOBS/photo_$language.prn" \
    --preview "$OUT/photo_$language.png" --dpi 30 >"$JOBS/wfplot.log" 2>&1 ||
    { cat "$JOBS/wfplot.log" >&2; echo "make-docs-images: wfplot failed on the $language photo" >&2; exit 1; }
  echo "make-docs-images: $OUT/photo_$language.png"
done
