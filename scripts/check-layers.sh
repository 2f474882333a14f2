#!/usr/bin/env bash
# Layering check: no include climbs from a lower folder into a higher one,
# and every application stays on its island.
#
# The driver's layers, bottom to top; a file may include headers of its own
# folder and of the folders below it, never of a folder above it:
#   base  settings  raster  plot  ui  entry  host
# host/ is the host emulator, on top of the driver.
#
# The applications, apps/NAME, are islands: a file of apps/NAME includes
# headers of apps/NAME itself, of apps/common, and of what its rule below
# allows, nothing else of ours:
#   wfview       nothing of the driver and nothing of the host emulator: it
#                reads jobs as a printer would
#   wfplot       host/, the driver's public headers, and wfview's reader
#                (its preview draws the job it wrote)
#   cups         host/ and the driver's public headers
#   printer-app  host/, the driver's public headers and cups (the page
#                module the filter and the app share)
#   wfshots      host/ and the driver's public headers
#   common       host/ and the driver's public headers
# The driver's public headers are the host contract and what a host program
# may read of a stored record: base/host_contract.h, base/bytes.h,
# settings/driver_settings.h, ui/dialog_ids.h.
# No layer folder includes anything of apps/. tests/, bench/ and fuzz/ sit
# above everything and are not checked.
#
# Prints every offending include as FILE:LINE: FOLDER includes HEADER and
# exits 1 when there is one; prints "layers: N files, no climbing include"
# and exits 0 otherwise. Usage: scripts/check-layers.sh [SOURCE_ROOT]
set -euo pipefail

ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

LAYERS=(base settings raster plot ui entry host)
PUBLIC_HEADERS=(base/host_contract.h base/bytes.h settings/driver_settings.h ui/dialog_ids.h)

# What an application may include besides itself and apps/common: "host"
# (the emulator), "public" (the driver's public headers), "apps/NAME".
island_rule() {
    case "$1" in
        wfview) echo "" ;;
        wfplot) echo "host public apps/wfview" ;;
        cups) echo "host public" ;;
        printer-app) echo "host public apps/cups" ;;
        wfshots) echo "host public" ;;
        common) echo "host public" ;;
        *) echo "UNKNOWN" ;;
    esac
}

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

is_public() {
    local h
    for h in "${PUBLIC_HEADERS[@]}"; do
        [ "$h" = "$1" ] && return 0
    done
    return 1
}

# Lines "LINE:HEADER" of the quoted includes of a file.
includes_of() {
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
        sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true
}

sources_of() {
    find "$1" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.rc' \) -print0
}

files=0
offences=0
offend() {
    echo "$1"
    offences=$((offences + 1))
}

for layer in "${LAYERS[@]}"; do
    [ -d "$layer" ] || continue
    own="$(rank_of "$layer")"
    while IFS= read -r -d '' file; do
        files=$((files + 1))
        while IFS=: read -r line header; do
            [ -n "$header" ] || continue
            target="${header%%/*}"
            [ "$target" = "$header" ] && continue  # a header without a folder
            if [ "$target" = apps ]; then
                offend "$file:$line: $layer includes $header (an application)"
                continue
            fi
            to="$(rank_of "$target")"
            if [ "$to" -gt "$own" ]; then
                offend "$file:$line: $layer includes $header"
            fi
        done < <(includes_of "$file")
    done < <(sources_of "$layer")
done

if [ -d apps ]; then
    for dir in apps/*/; do
        app="$(basename "$dir")"
        rule="$(island_rule "$app")"
        if [ "$rule" = UNKNOWN ]; then
            offend "$dir: an application without a rule in scripts/check-layers.sh"
            continue
        fi
        while IFS= read -r -d '' file; do
            files=$((files + 1))
            while IFS=: read -r line header; do
                [ -n "$header" ] || continue
                target="${header%%/*}"
                [ "$target" = "$header" ] && continue
                case "$header" in
                    "apps/$app/"* | apps/common/*) continue ;;
                esac
                allowed=no
                for grant in $rule; do
                    case "$grant" in
                        host) [ "$target" = host ] && allowed=yes ;;
                        public) is_public "$header" && allowed=yes ;;
                        apps/*) case "$header" in "$grant/"*) allowed=yes ;; esac ;;
                    esac
                done
                if [ "$allowed" = no ] && { [ "$target" = apps ] || [ "$(rank_of "$target")" -ge 0 ]; }; then
                    offend "$file:$line: $app includes $header (allowed: itself, apps/common${rule:+, $rule})"
                fi
            done < <(includes_of "$file")
        done < <(sources_of "$dir")
    done
fi

if [ "$offences" -gt 0 ]; then
    echo "layers: $offences offending include(s) in $files files (layers: ${LAYERS[*]}; applications are islands)"
    exit 1
fi
echo "layers: $files files, no climbing include"
