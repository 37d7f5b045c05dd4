#!/usr/bin/env bash
# com_preset_roundtrip.sh DRIVER PANEL   (run by wine.sh: Wine is set up)
# The COM's standby goes through the system's registry from one run of the
# driver to the next, under its own 4-byte REG_BINARY value TOVRINRAD301.
set -euo pipefail
driver=$1 panel=$2
com=TOVRIN_CORVANE_COM

# "REG_BINARY 00801100": the value's type and bytes, as reg prints them.
stored() {
    wine reg query 'HKCU\SOFTWARE\Tovrin' /v TOVRINRAD301 2>/dev/null |
        tr -d '\r' | awk '$1 == "TOVRINRAD301" { print $2, $3 }'
}

check() {
    local have
    have=$(stored)
    [ "$have" = "$1" ] || { echo "TOVRINRAD301 after $2: expected '$1', registry holds '$have'" >&2; exit 1; }
}

wine reg delete 'HKCU\SOFTWARE\Tovrin' /f >/dev/null 2>&1 || true

# A first run stores the default, with its leading hundreds digit.
printf 'frame\n' | wine "$driver" run "$panel" --script - >/dev/null
check "REG_BINARY 00801100" "a first run"

# 136.975 from a transfer.
printf 'set 23 0x3697\nframe\nclick %s 130 40\n' $com |
    wine "$driver" run "$panel" --script - >/dev/null
check "REG_BINARY 75690300" "a run that changed the standby"

# The next run shows it.
printf 'frame\nprint %s 1\nexpect state text="136.97"\n' $com |
    wine "$driver" run "$panel" --script - >/dev/null
echo "ok: the COM standby went through the registry from run to run"
