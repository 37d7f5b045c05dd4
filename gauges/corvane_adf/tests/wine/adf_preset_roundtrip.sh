#!/usr/bin/env bash
# adf_preset_roundtrip.sh DRIVER PANEL   (run by wine.sh: Wine is set up)
# The ADF's standby goes through the system's registry from one run of the
# driver to the next: read back with Wine's own reg tool, the value is
# HKCU\SOFTWARE\Tovrin "TOVRINRAD201", REG_BINARY, 8 bytes.
set -euo pipefail
driver=$1 panel=$2
adf=TOVRIN_CORVANE_ADF

# "REG_BINARY 0002000001000000": the value's type and bytes, as reg prints them.
stored() {
    wine reg query 'HKCU\SOFTWARE\Tovrin' /v TOVRINRAD201 2>/dev/null |
        tr -d '\r' | awk '$1 == "TOVRINRAD201" { print $2, $3 }'
}

# One run of the driver with the script on standard input.
run() {
    "$@" | wine "$driver" run "$panel" --script - >/dev/null
}

check() {
    local want=$1 have
    have=$(stored)
    [ "$have" = "$want" ] || { echo "after $2: expected '$want', registry holds '$have'" >&2; exit 1; }
}

wine reg delete 'HKCU\SOFTWARE\Tovrin' /f >/dev/null 2>&1 || true

# A first run stores the defaults when the gauge is killed at the end.
run printf 'frame\n'
check "REG_BINARY 0002000001000000" "a first run"

# Hundreds up and tenths up, in extended mode: standby 300.2.
run printf 'set 17 1\nframe\nclick %s 30 70\nclick %s 110 70\n' $adf $adf
check "REG_BINARY 0003000002000000" "a run that changed the standby"

# The next run shows it, and stores it back unchanged.
run printf 'set 17 1\nframe\nprint %s 1\nexpect state text=" 300.2"\n' $adf
check "REG_BINARY 0003000002000000" "a run that only showed the standby"
echo "ok: the ADF standby went through the registry from run to run"
