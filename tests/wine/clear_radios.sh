#!/usr/bin/env bash
# clear_radios.sh INF   (run by wine.sh: Wine is set up)
# The package's setup information file, installed as Windows 95 to 2000 do
# from its Install command (setupapi's InstallHinfSection, DefaultInstall):
# it removes the radios' four values and nothing else of the current user's
# registry (the key's other values, a subkey holding a value of the same
# name, another key's), and makes no key where there was none.
set -euo pipefail
inf=$1
key='HKCU\SOFTWARE\Tovrin'
values=(TOVRINRAD201 TOVRINRAD301 TOVRINRAD401 TOVRINRAD501)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

install_inf() {
    wine rundll32 setupapi,InstallHinfSection DefaultInstall 132 "$(winepath -w "$inf")"
    wineserver -w # the registry as the server keeps it, written out
}
# The current user's registry as text, one line a value under its key (in
# the letter case the registry keeps: names are compared in any case).
user_registry() {
    wine reg export HKCU "$(winepath -w "$dir/export.reg")" /y >/dev/null
    iconv -f UTF-16LE -t UTF-8 "$dir/export.reg" | tr -d '\r' |
        awk '/^\[/ { key = $0; print; next } NF { print key " " $0 }'
}
add() { wine reg add "$1" /v "$2" /t REG_BINARY /d "$3" /f >/dev/null; }

wine reg delete "$key" /f >/dev/null 2>&1 || true
wine reg delete 'HKCU\SOFTWARE\TovrinOther' /f >/dev/null 2>&1 || true
for value in "${values[@]}"; do add "$key" "$value" 00080000; done
add "$key" TOVRINRAD601 01020304
add "$key\\Panel" TOVRINRAD201 05060708
add 'HKCU\SOFTWARE\TovrinOther' TOVRINRAD301 090a0b0c
user_registry >"$dir/before"
install_inf
user_registry >"$dir/after"
for value in "${values[@]}"; do
    grep -qiF "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin] \"$value\"=" "$dir/before" ||
        fail "the value $value was not set up"
done
grep -viF -e "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin] \"TOVRINRAD201\"=" \
    -e "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin] \"TOVRINRAD301\"=" \
    -e "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin] \"TOVRINRAD401\"=" \
    -e "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin] \"TOVRINRAD501\"=" "$dir/before" >"$dir/kept"
diff "$dir/kept" "$dir/after" >"$dir/diff" ||
    fail "the registry is not the one before less the four values: $(cat "$dir/diff")"

# No key, none made.
wine reg delete "$key" /f >/dev/null
install_inf
! wine reg query "$key" >/dev/null 2>&1 || fail "installing the .inf made the key $key"
wine reg delete 'HKCU\SOFTWARE\TovrinOther' /f >/dev/null
echo "ok: $(basename "$inf") removed the four values, and nothing else, and made no key"
