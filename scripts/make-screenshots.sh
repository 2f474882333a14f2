#!/usr/bin/env bash
# Pictures of the six dialogs as wfdrv_i.dll shows them: build/win32's
# wfshots.exe under Wine and Xvfb (scripts/wine/run-wine-tests.sh) saves
# each as a BMP, converted to OUT_DIR/NAME.png (scripts/bmp-to-png.py) for
# every dialog resource NAME. `make screenshots` writes them into docs/;
# make test's Wine run makes them into a scratch folder and compares their
# pixels with the committed ones (tests/linux/docs_images_test.cpp).
#
# Usage: scripts/make-screenshots.sh OUT_DIR
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:?usage: scripts/make-screenshots.sh OUT_DIR}"
SHOTS="$ROOT/build/screenshots"
[ -f "$ROOT/build/win32/wfshots.exe" ] || { echo "make-screenshots: build/win32/wfshots.exe is not built" >&2; exit 1; }
rm -rf "$SHOTS"
mkdir -p "$SHOTS" "$OUT"
"$ROOT/scripts/wine/run-wine-tests.sh" "$ROOT/build/win32/wfshots.exe" -- "Z:$SHOTS"
shots=("$SHOTS"/*.bmp)
[ -f "${shots[0]}" ] || { echo "make-screenshots: wfshots.exe saved no picture" >&2; exit 1; }
for shot in "${shots[@]}"; do
  python3 "$ROOT/scripts/bmp-to-png.py" "$shot" "$OUT/$(basename "$shot" .bmp).png"
  echo "make-screenshots: $OUT/$(basename "$shot" .bmp).png"
done
