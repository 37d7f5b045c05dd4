#!/usr/bin/env bash
# placeholders.sh GAUGEHOST DIR
# Without --strict a gauge that can't be placed is reported once on stderr
# and drawn as a placeholder; the run goes on. The real-style panel's windows
# lie side by side in its picture, titled above.
set -u
gaugehost=$1 here=$2
panels=$here/../../panels
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

# Width and height of a PNG, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }

for cfg in bad_module.cfg bad_gauge.cfg not_a_module.cfg; do
    printf 'frame 3\n' | "$gaugehost" run "$here/$cfg" --script - --trace /dev/null \
        --png "$out/$cfg.png" 2>"$out/err" || fail "$cfg: the run failed: $(cat "$out/err")"
    [ "$(wc -l <"$out/err")" -eq 1 ] || fail "$cfg: expected one warning, got: $(cat "$out/err")"
    grep -q "^gaugehost: warning: .*$cfg:2: .*placeholder" "$out/err" ||
        fail "$cfg: unexpected warning: $(cat "$out/err")"
    # A 64 x 64 placeholder at the origin, and the 16-pixel margin.
    [ "$(png_size "$out/$cfg.png")" = 80x80 ] || fail "$cfg: picture is $(png_size "$out/$cfg.png")"
done

# A line that gives no place for its gauge is listed and warned, not drawn:
# the window is only its margin.
printf 'frame 3\n' | "$gaugehost" run "$here/bad_line.cfg" --script - --trace /dev/null \
    --png "$out/bad_line.png" 2>"$out/err" || fail "bad_line.cfg: the run failed: $(cat "$out/err")"
[ "$(wc -l <"$out/err")" -eq 1 ] || fail "bad_line.cfg: expected one warning, got: $(cat "$out/err")"
grep -q "^gaugehost: warning: .*bad_line.cfg:2: 'ten' is not a valid x position: listed as missing" \
    "$out/err" || fail "bad_line.cfg: unexpected warning: $(cat "$out/err")"
[ "$(png_size "$out/bad_line.png")" = 16x16 ] || fail "bad_line.png is $(png_size "$out/bad_line.png")"

# Three modules missing, a gauge missing from a module, a background missing.
"$gaugehost" run "$panels/real-style/panel.cfg" --trace /dev/null --png "$out/real.png" \
    2>"$out/err" || fail "the real-style panel failed: $(cat "$out/err")"
[ "$(wc -l <"$out/err")" -eq 5 ] || fail "expected five warnings, got: $(cat "$out/err")"
[ "$(grep -c "module 'Oskarn' not found" "$out/err")" -eq 1 ] || fail "Oskarn reported again"
# 320 x 200 (size_mm), 154 x 226 (gauges), 200 x 150 (size_mm), 16 apart,
# under a 22-pixel title strip.
[ "$(png_size "$out/real.png")" = 706x248 ] || fail "real.png is $(png_size "$out/real.png")"
echo ok
