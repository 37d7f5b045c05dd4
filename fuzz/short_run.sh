#!/bin/sh
# The fuzz tier's short run of one target (CTest's fuzz.<target>): every input
# of its corpora once, then RUNS inputs of libFuzzer's own making.
#   short_run.sh BINARY RUNS FOUND SEEDS ARTIFACTS
# FOUND keeps what the runs add to coverage (in the build tree), so a later
# run replays it with SEEDS; ARTIFACTS is where a crash or slow input goes.
# libFuzzer's -runs counts every input it runs, the corpora's (and one empty
# input) included, so the replay is added to RUNS.
set -eu
binary=$1 runs=$2 found=$3 seeds=$4 artifacts=$5
mkdir -p "$found"
replay=$(($(find "$found" "$seeds" -type f | wc -l) + 1))
exec "$binary" -runs=$((replay + runs)) -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$found" "$seeds"
