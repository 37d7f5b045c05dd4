#!/usr/bin/env bash
# hive_file.sh GAUGEHOST PANEL
# The registry file of run and test (--registry): one gaugehost at a time
# keeps it; a file whose mode forbids writing is used in memory, said on
# stderr; a save that fails later is reported and makes the exit status 1.
set -euo pipefail
gaugehost=$1 panel=$2
dir=$(mktemp -d)
trap 'exec 3>&- || true; rm -rf "$dir"' EXIT
# PANEL places the fixture's keeper: each click writes its count.
write="frame
click keeper 1 1
"
fail() { echo "FAIL: $*"; exit 1; }

# A run holding the hive, fed its script through a pipe: once the pipe is
# open for writing, the run has opened (and locked) the hive.
mkdir "$dir/h"
hive=$dir/h/hive.reg
mkfifo "$dir/script"
"$gaugehost" run "$panel" --registry "$hive" --script "$dir/script" \
    >"$dir/held.trace" 2>"$dir/held.err" &
holder=$!
exec 3>"$dir/script"

# A second run, and a test, on the same hive are refused, naming the holder.
want="$hive: in use by process $holder (lock file $hive.lock); use --registry FILE for another hive, or --registry-memory"
status=0
printf 'frame\n' | "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null 2>"$dir/err" || status=$?
[ "$status" -eq 1 ] || fail "second run: exit status $status"
[ "$(cat "$dir/err")" = "gaugehost: $want" ] || fail "second run said: $(cat "$dir/err")"
printf 'panel %s\nframe\n' "$panel" >"$dir/t.scn"
status=0
"$gaugehost" test "$dir/t.scn" --registry "$hive" >"$dir/out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -qF "FAIL $want" "$dir/out" || fail "test on a held hive: $(cat "$dir/out")"
# With a hive of its own, or none, it runs.
printf 'frame\n' | "$gaugehost" run "$panel" --registry "$dir/other.reg" --script - >/dev/null
printf 'frame\n' | "$gaugehost" run "$panel" --registry-memory --script - >/dev/null

# The holder's folder goes away under it: its save fails, the module's call
# fails (1016), stderr says so, and the run ends with status 1.
mv "$dir/h" "$dir/h-moved"
printf '%s' "$write" >&3
exec 3>&-
status=0
wait $holder || status=$?
[ "$status" -eq 1 ] || fail "run whose save failed: exit status $status"
grep -q '"op":"set".*"status":1016' "$dir/held.trace" || fail "no failed set in the trace"
grep -q "cannot save the registry (cannot make a file in $dir/h: No such file or directory)" \
    "$dir/held.err" || fail "stderr: $(cat "$dir/held.err")"
grep -q "1 change(s) of the registry could not be saved to $hive" "$dir/held.err" ||
    fail "stderr: $(cat "$dir/held.err")"

# A hive whose mode forbids writing is read, used in memory, and said so;
# the module's calls succeed and the file stays as it was.
mkdir "$dir/ro"
hive=$dir/ro/hive.reg
printf '%s' "$write" | "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
chmod 0444 "$hive"
cp "$hive" "$dir/before.reg"
printf '%s' "$write" | "$gaugehost" run "$panel" --registry "$hive" --script - \
    >"$dir/ro.trace" 2>"$dir/ro.err"
grep -q '"op":"set".*"status":0' "$dir/ro.trace" || fail "the set failed on a read-only hive"
grep -q "gaugehost: $hive may not be written (its permissions forbid it): the registry is read from it and kept in memory; standby frequencies tuned now will not be kept" \
    "$dir/ro.err" || fail "stderr: $(cat "$dir/ro.err")"
cmp -s "$hive" "$dir/before.reg" || fail "the read-only hive was changed"
[ "$(stat -c %a "$hive")" = 444 ] || fail "mode now $(stat -c %a "$hive")"
echo "ok: hive locked, read-only hive in memory, failed save reported"
