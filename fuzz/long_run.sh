#!/usr/bin/env bash
# The long fuzz campaign: runs each named fuzz target (all of them without
# names) for a million executions or 30 minutes, whichever comes first, then
# merges what it found that adds coverage into the target's seed corpus
# (fuzz/corpus/<target>, or a module's gauges/<folder>/fuzz/corpus/<target>).
# Prints one line per target: executions, seconds,
# findings. Needs the fuzz preset built:
#   cmake --preset fuzz && cmake --build --preset fuzz
# Environment: RUNS (default 1000000), MAX_SECONDS (default 1800),
# BUILD (default build/fuzz). The run logs stay in $BUILD/long_run/.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-1000000}
max_seconds=${MAX_SECONDS:-1800}
build=${BUILD:-build/fuzz}
logs="$build/long_run"
mkdir -p "$logs"

# Every target's seeds: the shared targets' and each module folder's.
declare -A seeds
for dir in fuzz/corpus/*/ gauges/*/fuzz/corpus/*/; do
    dir=${dir%/}
    seeds[${dir##*/}]=$dir
done

if (($# == 0)); then
    set -- $(printf '%s\n' "${!seeds[@]}" | sort)
fi

status=0
for target in "$@"; do
    binary="$build/bin/fuzz_$target"
    if [ ! -x "$binary" ]; then
        echo "long_run: $binary is not built" >&2
        status=1
        continue
    fi
    corpus=${seeds[$target]:-}
    if [ -z "$corpus" ]; then
        echo "long_run: no seeds for $target (fuzz/corpus/$target or gauges/*/fuzz/corpus/$target)" >&2
        status=1
        continue
    fi
    found="$logs/corpus/$target"
    # Findings of an earlier run are not this run's.
    rm -rf "$logs/artifacts/$target"
    mkdir -p "$found" "$logs/artifacts/$target"
    log="$logs/$target.log"
    start=$(date +%s)
    "$binary" -runs="$runs" -max_total_time="$max_seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$logs/artifacts/$target/" "$found" "$corpus" >"$log" 2>&1
    result=$?
    seconds=$(($(date +%s) - start))
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    findings=$(find "$logs/artifacts/$target" -type f | wc -l)
    if ((result != 0 || findings != 0)); then
        status=1
    else
        # Only inputs that add coverage to the seeds join them.
        "$binary" -merge=1 "$corpus" "$found" >>"$log" 2>&1 || status=1
    fi
    printf '%-14s %10s executions %6d s  %d findings  (exit %d, log %s)\n' \
        "$target" "${executions:-?}" "$seconds" "$findings" "$result" "$log"
done
exit $status
