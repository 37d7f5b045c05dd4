#!/usr/bin/env bash
# serve_strict.sh GAUGEHOST DIR
# `serve --strict` on panels with a gauge that can't be placed fails with
# status 1 and the gauge's line on stderr, before it takes a port: it never
# prints the panel's address.
set -u
gaugehost=$1 here=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

for case in "bad_module.cfg:module 'NoSuchModule' not found" \
            "bad_gauge.cfg:no gauge named \"No Such Gauge\"" \
            "bad_line.cfg:'ten' is not a valid x position"; do
    cfg=${case%%:*} why=${case#*:}
    timeout 120 "$gaugehost" serve "$here/$cfg" --strict --port 0 --registry-memory \
        >"$out/out" 2>"$out/err"
    status=$?
    [ "$status" -eq 1 ] || fail "$cfg: exit status $status, expected 1"
    ! grep -q "http://" "$out/out" || fail "$cfg: printed an address: $(cat "$out/out")"
    grep -F "$cfg:2: " "$out/err" | grep -qF "$why" || fail "$cfg: unexpected stderr: $(cat "$out/err")"
done
echo ok
