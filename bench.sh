#!/usr/bin/env bash
# Builds the benchmarks in Release (CMake preset "bench", build/bench) and
# runs every one, each program ending with a summary of its figures against
# the baselines measured in the same run; then the live panel's
# press-to-picture latency in Chromium and its request rate as a session
# recording grows. docs/performance.md says what each
# figure means.
#
# With FlightGear installed, last the live panel linked to it: a gear lever
# click to FlightGear's handle, and a FlightGear change to the page's picture.
#
#   ./bench.sh            the full run (a few minutes)
#   ./bench.sh --smoke    every benchmark once, briefly (checks they run)
set -euo pipefail
cd "$(dirname "$0")"

smoke=0
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--smoke]" >&2
    exit 2
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --target panel_bench callback_bench lifecycle_bench process_bench \
    gaugehost

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

bin=build/bench/bin
# Repeated runs give medians, which the summaries use; the callbacks are
# many and each takes nanoseconds, so they run shorter.
if [ $smoke = 1 ]; then
    repeat=(--benchmark_min_time=0.001)
    short=("${repeat[@]}")
    presses=3
    rate_seconds=10
    flightgear_changes=3
else
    repeat=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
    short=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true
        --benchmark_min_time=0.05)
    presses=200
    rate_seconds=30
    flightgear_changes=100
fi
# Plain tables when the output is not a terminal (a log file).
if [ ! -t 1 ]; then
    repeat+=(--benchmark_color=false)
    short+=(--benchmark_color=false)
fi
for program in panel_bench lifecycle_bench process_bench; do
    echo
    echo "== $program"
    "$bin/$program" "${repeat[@]}"
done
echo
echo "== callback_bench"
"$bin/callback_bench" "${short[@]}"

# node_bench TITLE SCRIPT ARG: a benchmark of the live panel in node, which
# needs the browser tests' npm packages.
node_bench() {
    echo
    echo "== $1 ($2)"
    if [ -f tests/web/node_modules/playwright-core/package.json ]; then
        GAUGEHOST="$bin/gaugehost" node "$2" "$3"
    else
        echo "skipped: the browser tests' npm packages are missing (scripts/setup.sh installs them)"
    fi
}

node_bench "press to picture" bench/press_latency.mjs "$presses"
node_bench "request rate as the session grows" bench/session_rate.mjs "$rate_seconds"
if command -v fgfs >/dev/null || [ -x /usr/games/fgfs ]; then
    node_bench "the link to FlightGear" bench/flightgear_latency.mjs "$flightgear_changes"
else
    echo
    echo "== the link to FlightGear: skipped, FlightGear is not installed (scripts/setup.sh --flightgear)"
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
