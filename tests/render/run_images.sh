#!/usr/bin/env bash
# run_images.sh GAUGEHOST PANEL
# gaugehost run writes the panel at the end (--png), every Nth frame
# (--png-every) and a contact sheet (--sheet); a picture it cannot write
# fails the run with one message.
set -u
gaugehost=$1 panel=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

# Width and height of a PNG, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }

printf 'frame 5\n' | "$gaugehost" run "$panel" --script - --trace /dev/null --png "$out/panel.png" \
    --png-every 2 "$out/frames" --sheet "$out/sheet.png" || fail "run failed"
# The layers gauge is 32 x 12 at the origin; the panel adds a 16-pixel margin.
[ "$(png_size "$out/panel.png")" = 48x28 ] || fail "panel.png is $(png_size "$out/panel.png")"
[ "$(ls "$out/frames")" = "$(printf 'frame-000002.png\nframe-000004.png')" ] ||
    fail "frames written: $(ls "$out/frames")"
[ "$(png_size "$out/frames/frame-000004.png")" = 48x28 ] || fail "frame size"
[ -s "$out/sheet.png" ] || fail "no sheet"

# Scripts that stop early still leave their picture.
printf 'frame 2\njump\n' | "$gaugehost" run "$panel" --script - --trace /dev/null \
    --png "$out/early.png" 2>/dev/null && fail "a bad script passed"
[ -s "$out/early.png" ] || fail "no picture of a stopped run"

err=$("$gaugehost" run "$panel" --trace /dev/null --png "$out/none/x.png" 2>&1) &&
    fail "writing into a missing directory passed"
echo "$err" | grep -q "cannot write $out/none/x.png" || fail "unexpected message: $err"
echo ok
