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
#                module and the raster reader the filter and the app share)
#   wfshots      host/ and the driver's public headers
#   common       host/ and the driver's public headers
# The driver's public headers are the host contract and what a host program
# may read of a stored record: base/host_contract.h, base/bytes.h,
# settings/driver_settings.h, ui/dialog_ids.h.
# No layer folder includes anything of apps/. tests/, bench/ and fuzz/ sit
# above everything and are not checked.
#
# Seams: a function that a layer's header declares and only a higher layer
# defines is a call upward that only the linker resolves. Its header names,
# on one line, every file that defines it:
#   // Implemented above this layer, in ui/message_box_linux.cpp and ui/message_box_win32.cpp.
# The check finds every such function (the functions the layers' headers
# declare at namespace scope, one a line, against the definitions in the
# layers' .cpp files and the inline ones in their headers) and refuses one
# whose header names no file, or names a file that does not exist, is not
# above the header or does not define it; it lists the seams it found.
#
# Prints every offence as FILE:LINE: FOLDER includes HEADER (or FILE: what
# of a seam) and exits 1 when there is one; prints "layers: N files, no
# climbing include" and the seams and exits 0 otherwise.
# Usage: scripts/check-layers.sh [SOURCE_ROOT]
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

# ---- Seams -----------------------------------------------------------------------
SEAM_MARK='// Implemented above this layer, in '

# The functions a header declares at namespace scope, one NAME a line: a
# declaration starts at the first column and ends its line with ";" (or ","
# when its parameters go on).
declared_functions() {
    awk '/^[A-Za-z_][A-Za-z0-9_:<>,*&" ]*[ *&][A-Z][A-Za-z0-9_]*\(/ && !/[{]/ && !/^(return|using|typedef|static_assert)/ {
        line = $0; sub(/\/\/.*/, "", line)
        if (line ~ /[;,][ \t]*$/ && match(line, /[A-Z][A-Za-z0-9_]*\(/)) print substr(line, RSTART, RLENGTH - 1)
    }' "$1"
}

# The functions a file defines, "FILE NAME" a line: in a .cpp a line from
# the first column naming NAME( that does not end with ";", in a header an
# inline definition (a line with "{").
defined_functions() {
    awk -v file="$1" '/^[A-Za-z_][A-Za-z0-9_:<>,*&" ]*[ *&:][A-Z][A-Za-z0-9_]*\(/ && !/^(return|using|typedef|static_assert)/ {
        line = $0; sub(/\/\/.*/, "", line)
        if (file ~ /\.h$/ && line !~ /[{]/) next
        if (line ~ /;[ \t]*$/ && line !~ /[{]/) next
        if (match(line, /[A-Z][A-Za-z0-9_]*\(/)) print file, substr(line, RSTART, RLENGTH - 1)
    }' "$1"
}

definitions=""
for layer in "${LAYERS[@]}"; do
    [ -d "$layer" ] || continue
    while IFS= read -r -d '' file; do
        definitions+="$(defined_functions "$file")"$'\n'
    done < <(find "$layer" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done

seams=()
for layer in "${LAYERS[@]}"; do
    [ -d "$layer" ] || continue
    own="$(rank_of "$layer")"
    while IFS= read -r -d '' header; do
        named="$(grep -F -- "$SEAM_MARK" "$header" | grep -o '[a-z_]*/[A-Za-z0-9_]*\.cpp' | sort -u || true)"
        upward=""
        while IFS= read -r name; do
            [ -n "$name" ] || continue
            where="$(printf '%s' "$definitions" | awk -v n="$name" '$2 == n {print $1}' | sort -u)"
            [ -n "$where" ] || continue
            low=no
            while IFS= read -r file; do
                [ "$(rank_of "${file%%/*}")" -le "$own" ] && low=yes
            done <<<"$where"
            [ "$low" = yes ] && continue
            upward+="$name "
            while IFS= read -r file; do
                if ! grep -qxF -- "$file" <<<"$named"; then
                    offend "$header: $name is implemented above, in $file, which the header does not name (a line \"$SEAM_MARK$file\")"
                fi
            done <<<"$where"
        done < <(declared_functions "$header" | sort -u)
        [ -n "$named" ] || continue
        if [ -z "$upward" ]; then
            offend "$header: names implementations above ($(echo $named)) but declares no function only they define"
            continue
        fi
        while IFS= read -r file; do
            if [ ! -f "$file" ]; then
                offend "$header: names $file, which does not exist"
            elif [ "$(rank_of "${file%%/*}")" -le "$own" ]; then
                offend "$header: names $file, which is not above $layer"
            else
                for name in $upward; do
                    printf '%s' "$definitions" | awk -v f="$file" -v n="$name" '$1 == f && $2 == n {found = 1} END {exit !found}' ||
                        offend "$header: names $file, which does not define $name"
                done
            fi
        done <<<"$named"
        seams+=("$header -> $(echo $named)")
    done < <(find "$layer" -type f -name '*.h' -print0)
done

if [ "$offences" -gt 0 ]; then
    echo "layers: $offences offence(s) in $files files (layers: ${LAYERS[*]}; applications are islands; seams name their implementations)"
    exit 1
fi
echo "layers: $files files, no climbing include"
for seam in "${seams[@]}"; do
    echo "seam (declared below, implemented above): $seam"
done
