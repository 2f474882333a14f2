#!/usr/bin/env bash
# Layering check: no include climbs from a lower folder into a higher one.
#
# The layers, bottom to top; a file may include headers of its own folder
# and of the folders below it, never of a folder above it:
#   base  settings  raster  plot  ui  entry  host  tools
# tests/ and bench/ sit above everything and are not checked.
#
# Prints every climbing include as FILE:LINE: FOLDER includes HEADER and
# exits 1 when there is one; prints "layers: N files, no climbing include"
# and exits 0 otherwise. Usage: tools/check-layers.sh [SOURCE_ROOT]
set -euo pipefail

ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

LAYERS=(base settings raster plot ui entry host tools)

rank_of() {
    local i
    for i in "${!LAYERS[@]}"; do
        if [ "${LAYERS[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

files=0
climbs=0
for layer in "${LAYERS[@]}"; do
    [ -d "$layer" ] || continue
    own="$(rank_of "$layer")"
    while IFS= read -r -d '' file; do
        files=$((files + 1))
        while IFS=: read -r line header; do
            target="${header%%/*}"
            [ "$target" = "$header" ] && continue  # a header without a folder
            to="$(rank_of "$target")"
            if [ "$to" -gt "$own" ]; then
                echo "$file:$line: $layer includes $header"
                climbs=$((climbs + 1))
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
                 sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
    done < <(find "$layer" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.rc' \) -print0)
done

if [ "$climbs" -gt 0 ]; then
    echo "layers: $climbs climbing include(s) in $files files (order: ${LAYERS[*]})"
    exit 1
fi
echo "layers: $files files, no climbing include"
