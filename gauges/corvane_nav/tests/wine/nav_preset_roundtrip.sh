#!/usr/bin/env bash
# nav_preset_roundtrip.sh DRIVER PANEL   (run by wine.sh: Wine is set up)
# The NAV1 and NAV2 standbys go through the system's registry from one run
# of the driver to the next, each under its own 4-byte REG_BINARY value.
set -euo pipefail
driver=$1 panel=$2
nav1=TOVRIN_CORVANE_NAV1 nav2=TOVRIN_CORVANE_NAV2

# "REG_BINARY 00080000": the value's type and bytes, as reg prints them.
stored() {
    wine reg query 'HKCU\SOFTWARE\Tovrin' /v "$1" 2>/dev/null |
        tr -d '\r' | awk -v name="$1" '$1 == name { print $2, $3 }'
}

check() {
    local have
    have=$(stored "$1")
    [ "$have" = "$2" ] || { echo "$1 after $3: expected '$2', registry holds '$have'" >&2; exit 1; }
}

wine reg delete 'HKCU\SOFTWARE\Tovrin' /f >/dev/null 2>&1 || true

# A first run stores the defaults.
printf 'frame\n' | wine "$driver" run "$panel" --script - >/dev/null
check TOVRINRAD401 "REG_BINARY 00080000" "a first run"
check TOVRINRAD501 "REG_BINARY 00080000" "a first run"

# NAV1 1 MHz up, NAV2 50 kHz up.
printf 'frame\nclick %s 50 65\nclick %s 107 65\n' $nav1 $nav2 |
    wine "$driver" run "$panel" --script - >/dev/null
check TOVRINRAD401 "REG_BINARY 00090000" "a run that changed the standby"
check TOVRINRAD501 "REG_BINARY 05080000" "a run that changed the standby"

# The next run shows them.
printf 'frame\nprint %s 1\nexpect state text="109.00"\nprint %s 1\nexpect state text="108.05"\n' \
    $nav1 $nav2 | wine "$driver" run "$panel" --script - >/dev/null
echo "ok: the NAV standbys went through the registry from run to run"
