#!/usr/bin/env bash
# hive_persistence.sh GAUGEHOST PANEL
# What a module writes to the registry in one run it reads in the next run
# with the same hive file, and the file is a .reg export. PANEL places the
# fixture's keeper, whose clicks each write its count. hive_unprivileged.sh
# checks that a save failing part-way leaves the hive as it was.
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

echo "ok: the count kept across runs"
