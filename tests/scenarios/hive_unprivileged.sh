#!/usr/bin/env bash
# hive_unprivileged.sh GAUGEHOST PANEL
# The registry file when a save fails, as any user: a save cut off part-way
# (the file size limit reached) leaves the hive byte for byte as it was and
# makes the exit status 1. Then as an ordinary user, where root would hide the
# faults: a hive this user may not write is used in memory and said so; a save
# refused later is reported with exit status 1. Run by root, the ordinary user
# is nobody (through setpriv), allowed to read what root may, so a build tree
# closed to others still runs; anyone else is that user already.
set -euo pipefail
gaugehost=$1 panel=$2
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'exec 3>&- || true; chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
chmod 0755 "$dir"
# PANEL places the fixture's keeper: each click writes its count.
write="frame
click keeper 1 1
"

# A hive of some 3 KiB (the keeper's count and a long string); a run whose
# files may not grow past 1 KiB, with SIGXFSZ ignored so that the write fails
# instead of killing it. Its trace and stderr go through pipes, which the
# limit does not cap.
mkdir "$dir/big"
hive=$dir/big/hive.reg
printf '%s' "$write" | "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
printf '\n[HKEY_CURRENT_USER\\SOFTWARE\\Filler]\n"text"="%s"\n' "$(printf 'x%.0s' {1..3000})" \
    >>"$hive"
cp "$hive" "$dir/before.reg"
status=0
{ (
    ulimit -f 1
    trap '' XFSZ
    printf '%s' "$write" | exec "$gaugehost" run "$panel" --registry "$hive" --script -
) 2>&3 | cat >"$dir/big.trace"; } 3>&1 | cat >"$dir/big.err" || status=$?
[ "$status" -eq 1 ] || fail "save past the size limit: exit status $status: $(cat "$dir/big.err")"
cmp -s "$hive" "$dir/before.reg" || fail "the hive was changed by a save that failed part-way"
grep -q '"op":"set".*"status":1016' "$dir/big.trace" || fail "no failed set in the trace"
grep -q "cannot save the registry (cannot write $dir/big/\.hive\.reg\..*\.tmp: File too large)" \
    "$dir/big.err" || fail "stderr: $(cat "$dir/big.err")"
[ -z "$(find "$dir/big" -name '*.tmp')" ] || fail "a temporary file was left: $(ls -a "$dir/big")"

if [ "$(id -u)" -eq 0 ]; then
    as_user() {
        setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+dac_read_search \
            --ambient-caps=+dac_read_search -- "$@"
    }
    user=nobody
    # root's own hive, which only root may write.
    locked_mode=0644
    give() { chown 65534:65534 "$@"; }
else
    as_user() { "$@"; }
    user=$(id -un)
    # the user's own hive, which others may write but not its owner.
    locked_mode=0466
    give() { :; }
fi

# A hive whose mode lets someone write it, but not this user, in a folder the
# user may not write: read, used in memory, said so, left as it was.
mkdir "$dir/locked"
hive=$dir/locked/hive.reg
printf '%s' "$write" | "$gaugehost" run "$panel" --registry "$hive" --script - >/dev/null
chmod "$locked_mode" "$hive"
chmod 0555 "$dir/locked"
cp "$hive" "$dir/before.reg"
status=0
printf '%s' "$write" | as_user "$gaugehost" run "$panel" --registry "$hive" --script - \
    >"$dir/locked.trace" 2>"$dir/locked.err" || status=$?
[ "$status" -eq 0 ] || fail "as $user: exit status $status: $(cat "$dir/locked.err")"
grep -q '"op":"set".*"status":0' "$dir/locked.trace" || fail "as $user: the module's set failed"
grep -q "$hive may not be written (its permissions forbid it)" "$dir/locked.err" ||
    fail "as $user: stderr: $(cat "$dir/locked.err")"
cmp -s "$hive" "$dir/before.reg" || fail "as $user: the hive was changed"

# The user's own hive, whose folder is made read-only while it runs: the save
# fails, which stderr and the exit status say.
mkdir "$dir/own"
give "$dir/own"
hive=$dir/own/hive.reg
mkfifo "$dir/script"
give "$dir/script"
as_user "$gaugehost" run "$panel" --registry "$hive" --script "$dir/script" \
    >"$dir/own.trace" 2>"$dir/own.err" &
runner=$!
exec 3>"$dir/script"
chmod 0555 "$dir/own"
printf '%s' "$write" >&3
exec 3>&-
status=0
wait $runner || status=$?
[ "$status" -eq 1 ] || fail "as $user: exit status $status: $(cat "$dir/own.err")"
grep -q '"op":"set".*"status":1016' "$dir/own.trace" || fail "as $user: no failed set in the trace"
grep -q "cannot save the registry (cannot make a file in $dir/own: Permission denied)" \
    "$dir/own.err" || fail "as $user: stderr: $(cat "$dir/own.err")"
echo "ok: a save cut off part-way leaves the hive as it was; as $user, a hive it may not" \
    "write is used in memory, a refused save is reported"
