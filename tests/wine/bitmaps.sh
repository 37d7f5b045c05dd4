#!/usr/bin/env bash
# bitmaps.sh DRIVER GAUGE_INSPECT MODULE_DIR   (run by wine.sh: Wine is set up)
# For every module in MODULE_DIR, the bitmap resources as the system's loader
# gives them to the host (ids, sizes, row order, depths) are those that
# gauge-inspect reads from the file.
set -euo pipefail
driver=$1 inspect=$2 dir=$3
shopt -s nullglob
modules=("$dir"/*.gau)
((${#modules[@]})) || { echo "bitmaps.sh: no modules in $dir" >&2; exit 1; }
status=0
for module in "${modules[@]}"; do
    loaded=$(wine "$driver" bitmaps "$module" | jq -c .)
    in_file=$("$inspect" --json "$module" |
        jq -c '.bitmaps[] | {id, width, height, top_down, bits_per_pixel}')
    if [ -z "$loaded" ] || [ "$loaded" != "$in_file" ]; then
        printf 'FAIL %s\nloaded:\n%s\nin the file:\n%s\n' "$module" "$loaded" "$in_file"
        status=1
    else
        echo "PASS $module: $(wc -l <<<"$loaded") bitmaps"
    fi
done
exit $status
