#!/usr/bin/env bash
# adf_persistence.sh GAUGEHOST PANEL
# The ADF's standby set in one run is shown by the next run with the same
# hive file, under its own value.
set -euo pipefail
gaugehost=$1 panel=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
hive=$dir/hive.reg
adf=TOVRIN_CORVANE_ADF

printf 'set 17 1\nframe\nclick %s 30 70\nclick %s 110 70\n' $adf $adf |
    "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null

printf 'set 17 1\nframe\nprint %s 1\nexpect state text=" 300.2"\n' $adf |
    "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null

grep -q '^\[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin\]' "$hive"
grep -q '^"TOVRINRAD201"=hex:00,03,00,00,02,00,00,00' "$hive"

echo "ok: standby kept across runs"
