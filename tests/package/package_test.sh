#!/usr/bin/env bash
# package_test.sh ZIP VERSION GAUGEHOST MODULES DIST SOUNDS EXPECTED...
# The pilot's package (./test.sh makes it: cmake --build --preset win32
# --target package) holds exactly the modules as installed in DIST, the
# sounds, the guide and the setup information file that clears the radios.
# Its guide, with Windows line ends, names every module file and sound where
# to install and uninstall them, every font the readouts ask for, and every
# module where it says how its gauges are worked; it gives every gauge of the
# expected tables (EXPECTED: each module's <module>.expected.json) a
# panel.cfg line at its root bitmap's size, numbered without a gap; those
# lines together are a panel 640 pixels wide, the size the guide gives, that
# the host places strictly (MODULES: the native modules) with every gauge
# inside it. The registry values it and the .inf name are those the radios
# query when run.
set -euo pipefail
zip=$1 version=$2 gaugehost=$3 modules=$4 dist=$5 sounds=$6
shift 6
expected=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ -f "$zip" ] || fail "$zip is missing: cmake --build --preset win32 --target package makes it"
top=gauges-$version-win32

# What the package must hold, and what it holds (directory entries aside).
{
    for table in "${expected[@]}"; do echo "$top/$(basename "$table" .expected.json).gau"; done
    for wave in "$sounds"/*.wav; do echo "$top/Sound/$(basename "$wave")"; done
    echo "$top/README.txt"
    echo "$top/ClearRadios.inf"
} | sort >"$dir/want"
(cd "$dir" && cmake -E tar tf "$zip") | grep -v '/$' | sort >"$dir/have"
diff "$dir/want" "$dir/have" >"$dir/diff" || fail "the package's files differ: $(cat "$dir/diff")"

(cd "$dir" && cmake -E tar xf "$zip")
package=$dir/$top
for table in "${expected[@]}"; do
    module=$(basename "$table" .expected.json)
    cmp -s "$package/$module.gau" "$dist/$module.gau" || fail "$module.gau is not the installed one"
done
for wave in "$sounds"/*.wav; do
    cmp -s "$package/Sound/$(basename "$wave")" "$wave" || fail "Sound/$(basename "$wave") differs"
done

guide=$package/README.txt inf=$package/ClearRadios.inf
for text in "$guide" "$inf"; do
    ! grep -q $'[^\r]$\|^$' "$text" || fail "$(basename "$text") has a line without CR LF"
done
tr -d '\r' <"$guide" >"$dir/guide"

# Every module and sound is listed twice under its folder of the simulator:
# where it goes, and what to delete ("... the simulator's Gauges folder:"
# and its file names below, one a line).
awk '/folder:$/ { text = prev " " $0; folder = "?"
                  if (text ~ /Gauges folder:$/) folder = "Gauges"
                  if (text ~ /Sound folder:$/) folder = "Sound"
                  prev = $0; next }
     folder != "" && /^ +[^ ]+$/ { print folder "/" $1; prev = $0; next }
     { folder = ""; prev = $0 }' "$dir/guide" | sort >"$dir/listed"
sed -n "s|^$top/\(.*\.gau\)$|Gauges/\1|p; s|^$top/\(Sound/.*\)$|\1|p" "$dir/want" |
    sed p | sort >"$dir/to_list"
diff "$dir/to_list" "$dir/listed" >"$dir/diff" ||
    fail "the guide's install and uninstall lists differ: $(cat "$dir/diff")"

# One panel.cfg line per gauge of the expected tables, at its root bitmap's size.
grep '^ *gauge[0-9][0-9]*=' "$dir/guide" | sed 's/^ *//' >"$dir/lines"
jq -r '
    input_filename as $f | .bitmaps as $b | .linkage.gauges[] | .root.image_id as $id |
    ($b[] | select(.id == $id)) as $bitmap |
    "\($f | split("/") | last | rtrimstr(".expected.json"))!\(.name)|\($bitmap.width), \($bitmap.height)"
' "${expected[@]}" >"$dir/gauges"
[ "$(wc -l <"$dir/lines")" -eq "$(wc -l <"$dir/gauges")" ] ||
    fail "the guide has $(wc -l <"$dir/lines") panel.cfg lines for $(wc -l <"$dir/gauges") gauges"
while IFS='|' read -r gauge size; do
    grep -qF "=$gauge, " "$dir/lines" || fail "no panel.cfg line for $gauge"
    grep -F "=$gauge, " "$dir/lines" | grep -q ", $size\$" || fail "$gauge is not at $size"
done <"$dir/gauges"

# Numbered gauge00, gauge01, ... as a window of their own would have them.
sed 's/=.*//' "$dir/lines" >"$dir/numbers"
for ((i = 0; i < $(wc -l <"$dir/lines"); i++)); do printf 'gauge%02d\n' "$i"; done >"$dir/in_order"
diff "$dir/in_order" "$dir/numbers" >"$dir/diff" ||
    fail "the lines are not numbered in order: $(cat "$dir/diff")"

# The window the guide gives them: a 640 x 480 screen's at most, every gauge
# inside it.
size=$(tr '\n' ' ' <"$dir/guide" | sed -n 's/.*size_mm=\([0-9]*\),\([0-9]*\)[^0-9].*/\1 \2/p')
read -r width height <<<"$size"
[ "$width" = 640 ] || fail "the guide's window is not 640 pixels wide: '$size'"
[ "$height" -le 480 ] || fail "the guide's window is taller than a 640 x 480 screen: '$size'"
awk -F', *' -v w="$width" -v h="$height" '$2 < 0 || $3 < 0 || $2 + $4 > w || $3 + $5 > h {
        print "outside the " w " x " h " window: " $0; bad = 1 } END { exit bad }' "$dir/lines" ||
    fail "not every gauge lies inside the window"
awk -F', *' '{ x[NR] = $2; y[NR] = $3; r[NR] = $2 + $4; b[NR] = $3 + $5; line[NR] = $0 }
    END { for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++)
              if (x[i] < r[j] && x[j] < r[i] && y[i] < b[j] && y[j] < b[i]) {
                  print "overlapping: " line[i] " and " line[j]; bad = 1 }
          exit bad }' "$dir/lines" || fail "two gauges of the guide's window overlap"
# A module's gauges stand together in one row (the lamps beside their test
# switch) when they fit in one.
awk -F', *' -v w="$width" '{ split($1, at, /[=!]/); m = at[2]; n[m]++; span[m] += $4
        if (!(m in y)) y[m] = $3; else if (y[m] != $3) split_row[m] = 1 }
    END { for (m in split_row) if (span[m] + 10 * (n[m] - 1) <= w) {
              print m "'\''s gauges are not in one row"; bad = 1 }
          exit bad }' "$dir/lines" || fail "a module's gauges are split across rows"

# The lines are a panel: every gauge placed (--strict), each a state to print.
{ echo '[Window00]'; echo "size_mm=$width,$height"; cat "$dir/lines"; } >"$dir/panel.cfg"
{
    echo frame
    cut -d'|' -f1 "$dir/gauges" | sed 's/^[^!]*!\(.*\)$/print "\1"/'
} >"$dir/script"
"$gaugehost" run "$dir/panel.cfg" --strict --modules "$modules" --script "$dir/script" \
    --trace "$dir/trace" || fail "the host does not take the guide's lines as a panel"
[ "$(grep -c '"type":"state"' "$dir/trace")" -eq "$(wc -l <"$dir/gauges")" ] ||
    fail "not every gauge of the guide's panel printed its state"

# The guide's text in one line, for phrases its lines may break.
tr '\n' ' ' <"$dir/guide" | tr -s ' ' >"$dir/guide_line"

# Every font of the expected tables is named, and every module is under a
# heading of the section on working the gauges ("a.gau and b.gau: ...").
while read -r font; do
    grep -qF "\"$font\"" "$dir/guide_line" || fail "the guide does not name the font $font"
done < <(jq -r '.. | .font_name? // empty' "${expected[@]}" | sort -u)
awk '/^[0-9]+\. Working the gauges$/ { on = 1; next } /^[0-9]+\. / { on = 0 } on' "$dir/guide" |
    tr '\n' ' ' >"$dir/working"
for table in "${expected[@]}"; do
    module=$(basename "$table" .expected.json)
    grep -qF " $module.gau" <<<" $(cat "$dir/working")" || fail "no word on working $module.gau"
done

# The registry values the radios read at start are those the guide and the
# .inf name, under the key they name.
jq -r 'select(.type == "registry" and .op == "query") | .name' "$dir/trace" | sort -u >"$dir/values"
[ "$(wc -l <"$dir/values")" -eq 4 ] || fail "expected the four radios' values: $(cat "$dir/values")"
key=$(jq -r 'select(.type == "registry" and .op == "create") | .key' "$dir/trace" | sort -u)
[ -n "$key" ] && [ "$(wc -l <<<"$key")" -eq 1 ] || fail "expected the radios' one key: $key"
grep -qxF "    $key" "$dir/guide" || fail "the guide does not name the key $key"
# A DefaultInstall section whose DelReg section removes each value, and
# nothing else, below the current user's key.
tr -d '\r' <"$inf" | grep -v '^;' >"$dir/inf"
grep -qx 'Signature="$CHICAGO$"' "$dir/inf" || fail "the .inf has no Windows 95 signature"
section=$(awk '/^\[DefaultInstall\]$/ { on = 1; next } /^\[/ { on = 0 }
               on && sub(/^DelReg=/, "") { print }' "$dir/inf")
[ -n "$section" ] || fail "the .inf's DefaultInstall deletes nothing"
awk -v s="[$section]" '$0 == s { on = 1; next } /^\[/ { on = 0 } on && NF' "$dir/inf" |
    sort >"$dir/deleted"
subkey=${key#HKEY_CURRENT_USER\\}
while read -r value; do printf 'HKCU,"%s","%s"\n' "$subkey" "$value"; done <"$dir/values" |
    sort >"$dir/to_delete"
diff "$dir/to_delete" "$dir/deleted" >"$dir/diff" ||
    fail "the .inf does not delete exactly the radios' values: $(cat "$dir/diff")"
while read -r value; do
    grep -q "^ *$value " "$dir/guide" || fail "the guide does not list $value"
done <"$dir/values"

# The boxes the radios show when the registry refuses them, at load and at
# shut-down, are those the guide names and counts.
printf 'registry deny create\npanel %s\nframe\nregistry deny open\n' "$dir/panel.cfg" >"$dir/refused.scn"
"$gaugehost" test "$dir/refused.scn" --strict --modules "$modules" --trace-dir "$dir/refused" \
    >/dev/null || fail "the guide's panel does not run with the registry refused"
boxes=$dir/refused/refused.jsonl
jq -r 'select(.type == "messagebox") | .caption' "$boxes" | sort -u >"$dir/captions"
[ "$(wc -l <"$dir/captions")" -eq 1 ] || fail "expected one caption: $(cat "$dir/captions")"
grep -qF "box \"$(cat "$dir/captions")\"" "$dir/guide_line" ||
    fail "the guide does not name the boxes"
count() { jq -r --arg t "$1" 'select(.type == "messagebox" and .text == $t) | .text' "$boxes" | wc -l; }
load=$(jq -r 'select(.type == "messagebox") | .text' "$boxes" | head -1)
kill=$(jq -r 'select(.type == "messagebox") | .text' "$boxes" | tail -1)
for text in "$load" "$kill"; do
    grep -qF "saying \"$text\"" "$dir/guide_line" || fail "the guide does not name the box $text"
done
grep -qF "$(count "$load") boxes at load and $(count "$kill") at shut-down" "$dir/guide_line" ||
    fail "the guide does not count $(count "$load") boxes at load and $(count "$kill") at shut-down"

echo "package $zip: $(wc -l <"$dir/have") files, $(wc -l <"$dir/lines") gauges, 4 radio values"
