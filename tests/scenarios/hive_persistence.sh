#!/usr/bin/env bash
# hive_persistence.sh GAUGEHOST PANEL
# What a module writes to the registry in one run it reads in the next run
# with the same hive file; the file is a .reg export; and a run killed while
# it saves over and over leaves a hive that still loads. PANEL places the
# fixture's keeper, whose clicks each write its count.
set -euo pipefail
gaugehost=$1 panel=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
hive=$dir/hive.reg

printf 'frame\nclick keeper 1 1\nclick keeper 1 1\n' |
    "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
printf 'frame\nexpect text gauge=keeper text="k002"\n' |
    "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null

grep -q '^Windows Registry Editor Version 5.00' "$hive"
grep -q '^\[HKEY_CURRENT_USER\\SOFTWARE\\HostFixture\]' "$hive"
grep -q '^"count"=hex:02,00,00,00' "$hive"

# Kill a run in the middle of its saves (every click rewrites the file).
{
    echo frame
    for _ in $(seq 4000); do echo 'click keeper 1 1'; done
} >"$dir/churn.scn"
"$gaugehost" run "$panel" --registry "$hive" --script "$dir/churn.scn" >/dev/null &
sleep 0.3
kill -9 $! 2>/dev/null || true
wait || true
printf 'expect registry op=create status=0\nexpect registry op=query name=count status=0\n' |
    "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
echo "ok: the count kept across runs and across a killed run"
