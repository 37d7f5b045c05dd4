#!/usr/bin/env bash
# package_test.sh ZIP VERSION GAUGEHOST MODULES DIST SOUNDS EXPECTED...
# The pilot's package (./test.sh makes it: cmake --build --preset win32
# --target package) holds exactly the nine modules as installed in DIST, the
# sounds, the guide and the registry file. Its guide, with Windows line ends,
# names every module file and sound where to install and uninstall them, and
# gives every gauge of the expected tables (EXPECTED: each module's
# <module>.expected.json) a panel.cfg line at its root
# bitmap's size; those lines together are a panel that the host places
# strictly (MODULES: the native modules). The registry values it and the .reg
# name are those the radios query when run.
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
    echo "$top/ClearRadios.reg"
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

guide=$package/README.txt reg=$package/ClearRadios.reg
for text in "$guide" "$reg"; do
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

# The lines are a panel: every gauge placed (--strict), each a state to print.
{ echo '[Window00]'; cat "$dir/lines"; } >"$dir/panel.cfg"
{
    echo frame
    cut -d'|' -f1 "$dir/gauges" | sed 's/^[^!]*!\(.*\)$/print "\1"/'
} >"$dir/script"
"$gaugehost" run "$dir/panel.cfg" --strict --modules "$modules" --script "$dir/script" \
    --trace "$dir/trace" || fail "the host does not take the guide's lines as a panel"
[ "$(grep -c '"type":"state"' "$dir/trace")" -eq "$(wc -l <"$dir/gauges")" ] ||
    fail "not every gauge of the guide's panel printed its state"

# The registry values the radios read at start are those the guide and the
# .reg name, under the key they name.
jq -r 'select(.type == "registry" and .op == "query") | .name' "$dir/trace" | sort -u >"$dir/values"
[ "$(wc -l <"$dir/values")" -eq 4 ] || fail "expected the four radios' values: $(cat "$dir/values")"
key=$(jq -r 'select(.type == "registry" and .op == "create") | .key' "$dir/trace" | sort -u)
[ -n "$key" ] && [ "$(wc -l <<<"$key")" -eq 1 ] || fail "expected the radios' one key: $key"
grep -qxF "    $key" "$dir/guide" || fail "the guide does not name the key $key"
grep -qxF "[$key]"$'\r' "$reg" || fail "the .reg does not name the key $key"
while read -r value; do
    grep -q "^ *$value " "$dir/guide" || fail "the guide does not list $value"
    grep -qxF "\"$value\"=-"$'\r' "$reg" || fail "the .reg does not remove $value"
done <"$dir/values"
head -1 "$reg" | grep -qx $'REGEDIT4\r' || fail "the .reg does not start with REGEDIT4"
echo "package $zip: $(wc -l <"$dir/have") files, $(wc -l <"$dir/lines") gauges, 4 radio values"
