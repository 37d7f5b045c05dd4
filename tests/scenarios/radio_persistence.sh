#!/usr/bin/env bash
# radio_persistence.sh GAUGEHOST COM_PANEL NAV_PANEL
# The COM and NAV standby words tuned in one run are shown by the next run
# with the same hive file, each under its own value.
set -euo pipefail
gaugehost=$1 com_panel=$2 nav_panel=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
hive=$dir/hive.reg
com=TOVRIN_CORVANE_COM nav1=TOVRIN_CORVANE_NAV1 nav2=TOVRIN_CORVANE_NAV2

# COM: 136.975 from a transfer of active 136.97; NAV1 1 MHz up, NAV2 50 kHz up.
printf 'set 23 0x3697\nframe\nclick %s 130 40\n' $com |
    "$gaugehost" run "$com_panel" --registry "$hive" --script - >/dev/null
printf 'frame\nclick %s 50 65\nclick %s 107 65\n' $nav1 $nav2 |
    "$gaugehost" run "$nav_panel" --registry "$hive" --script - >/dev/null

grep -q '^"TOVRINRAD301"=hex:75,69,03,00' "$hive"
grep -q '^"TOVRINRAD401"=hex:00,09,00,00' "$hive"
grep -q '^"TOVRINRAD501"=hex:05,08,00,00' "$hive"

printf 'frame\nprint %s 1\nexpect state text="136.97"\n' $com |
    "$gaugehost" run "$com_panel" --registry "$hive" --script - >/dev/null
printf 'frame\nprint %s 1\nexpect state text="109.00"\nprint %s 1\nexpect state text="108.05"\n' \
    $nav1 $nav2 | "$gaugehost" run "$nav_panel" --registry "$hive" --script - >/dev/null
echo "ok: COM and NAV standbys kept across runs"
