#!/usr/bin/env bash
# hive_unprivileged.sh GAUGEHOST PANEL
# The registry file as an ordinary user sees it, where root would hide the
# fault: a hive this user may not write (in a folder nobody may write) is used
# in memory and said so; a save refused later is reported with exit status 1.
# Runs as user nobody through setpriv; exits 77 (skipped) where it can't.
set -euo pipefail
gaugehost=$1 panel=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root to run as user nobody"
command -v setpriv >/dev/null || skip "no setpriv (util-linux)"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
as_nobody "$gaugehost" run "$panel" >/dev/null 2>&1 ||
    skip "user nobody cannot run $gaugehost and its modules (the build tree is not readable)"
dir=$(mktemp -d)
trap 'exec 3>&- || true; rm -rf "$dir"' EXIT
chmod 0755 "$dir"
# PANEL places the fixture's keeper: each click writes its count.
write="frame
click keeper 1 1
"

# root's hive (0644) in root's folder: nobody may not write it.
mkdir "$dir/root"
hive=$dir/root/hive.reg
printf '%s' "$write" | "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
chmod 0644 "$hive"
cp "$hive" "$dir/before.reg"
status=0
printf 'frame\nclick keeper 1 1\n' |
    as_nobody "$gaugehost" run "$panel" --registry "$hive" --script - \
        >"$dir/ro.trace" 2>"$dir/ro.err" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$dir/ro.err")"
grep -q '"op":"set".*"status":0' "$dir/ro.trace" || fail "the module's set failed"
grep -q "$hive may not be written (its permissions forbid it)" "$dir/ro.err" ||
    fail "stderr: $(cat "$dir/ro.err")"
cmp -s "$hive" "$dir/before.reg" || fail "root's hive was changed"

# nobody's own hive, whose folder is made read-only while it runs: the save
# fails, which stderr and the exit status say.
mkdir "$dir/own"
chown 65534:65534 "$dir/own"
hive=$dir/own/hive.reg
mkfifo "$dir/script"
chmod 0666 "$dir/script"
as_nobody "$gaugehost" run "$panel" --registry "$hive" --script "$dir/script" \
    >"$dir/own.trace" 2>"$dir/own.err" &
runner=$!
exec 3>"$dir/script"
chmod 0555 "$dir/own"
printf '%s' "$write" >&3
exec 3>&-
status=0
wait $runner || status=$?
[ "$status" -eq 1 ] || fail "exit status $status: $(cat "$dir/own.err")"
grep -q '"op":"set".*"status":1016' "$dir/own.trace" || fail "no failed set in the trace"
grep -q "cannot save the registry (cannot make a file in $dir/own: Permission denied)" \
    "$dir/own.err" || fail "stderr: $(cat "$dir/own.err")"
echo "ok: as user nobody, a hive it may not write is used in memory, a failed save is reported"
