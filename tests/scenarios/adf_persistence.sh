#!/usr/bin/env bash
# adf_persistence.sh GAUGEHOST PANEL
# The ADF's standby set in one run is shown by the next run with the same
# hive file; the file is a .reg export; and a run killed while it saves over
# and over leaves a hive that still loads.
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

grep -q '^Windows Registry Editor Version 5.00' "$hive"
grep -q '^\[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin\]' "$hive"
grep -q '^"TOVRINRAD201"=hex:00,03,00,00,02,00,00,00' "$hive"

# Kill a run in the middle of its saves (every kill rewrites the file).
{
    echo 'set 17 1'
    for _ in $(seq 2000); do echo "kill $adf"; echo "init $adf"; done
} >"$dir/churn.scn"
"$gaugehost" run "$panel" --registry "$hive" --script "$dir/churn.scn" >/dev/null &
sleep 0.3
kill -9 $! 2>/dev/null || true
wait || true
printf 'set 17 1\nframe\nprint %s 1\nexpect state text=" 300.2"\n' $adf |
    "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
echo "ok: standby kept across runs and across a killed run"
