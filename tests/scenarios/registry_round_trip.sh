#!/usr/bin/env bash
# registry_round_trip.sh GAUGEHOST PANEL FIRST SECOND [LINE...]
# What one run saves in the hive file, the next run with the same file reads
# back: gaugehost runs PANEL with the script FIRST, then with the script
# SECOND (which expects what the first run saved), both on one new hive file,
# which then holds each LINE exactly. The scripts are given as text, lines
# separated by \n.
set -euo pipefail
if [ $# -lt 4 ]; then
    echo "usage: $0 GAUGEHOST PANEL FIRST SECOND [LINE...]" >&2
    exit 2
fi
gaugehost=$1 panel=$2 first=$3 second=$4
shift 4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
hive=$dir/hive.reg

for script in "$first" "$second"; do
    printf '%b' "$script" | "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
done

# The hive file is written with CRLF line ends.
for line in "$@"; do
    if ! tr -d '\r' <"$hive" | grep -qxF -- "$line"; then
        echo "the hive lacks the line: $line" >&2
        cat "$hive" >&2
        exit 1
    fi
done
echo "ok: the second run read what the first saved"
