#!/usr/bin/env bash
# expect_error.sh PATTERN STDIN_TEXT COMMAND...
# Passes when COMMAND fails, printing exactly one line on stderr that matches
# PATTERN (an extended regular expression). STDIN_TEXT NONE gives no input.
set -u
pattern=$1 input=$2
shift 2
[ "$input" = NONE ] && input=""
err=$(mktemp)
trap 'rm -f "$err"' EXIT
printf '%b' "$input" | "$@" >/dev/null 2>"$err"
status=$?
if [ "$status" -eq 0 ]; then echo "exit status 0, expected a failure"; exit 1; fi
if [ "$(wc -l <"$err")" -ne 1 ]; then echo "expected one line on stderr, got:"; cat "$err"; exit 1; fi
if ! grep -Eq "$pattern" "$err"; then echo "stderr does not match '$pattern':"; cat "$err"; exit 1; fi
echo "ok: $(cat "$err")"
