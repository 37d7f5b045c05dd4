#!/usr/bin/env bash
# Sets up, builds every build and runs every test tier: the tiers one after
# another, the builds after the native one beside them (below). Each step
# says when it starts; a step that fails stops only the steps that
# need it, the others still run. At the end a table gives every step's wall
# time and result (ok, FAILED, "not run", with the number of tests it
# skipped), then each skipped test with its reason, and the last line names
# the steps that failed and the number of tests skipped.
#
#   ./test.sh           set-up, the six builds and every tier (what to run
#                       before merging; also from a fresh clone), FlightGear's
#                       with its set-up in a lane of its own
#   ./test.sh --quick   the edit loop: the native build (incremental) and the
#                       native tier, without the tests of the Windows builds
#   ./test.sh --help    this text
set -uo pipefail
cd "$(dirname "$0")" || exit

usage() {
    sed -n '2,14s/^# \{0,1\}//p' "$0"
}

quick=false
case "${1:-}" in
"") ;;
--quick) quick=true ;;
-h | --help)
    usage
    exit 0
    ;;
*)
    echo "test.sh: unknown option '$1'" >&2
    usage >&2
    exit 2
    ;;
esac
if (($# > 1)); then
    echo "test.sh: one option at most" >&2
    usage >&2
    exit 2
fi

# The plan, one step a line: "LANE|NAME|STEPS IT NEEDS (comma-separated)|COMMAND".
# scripts/build.sh configures a preset when needed and builds it (win32: and
# installs it to dist/win32 and makes the pilot's package). The asan tier is
# the native tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# but the Wine, win32 and trace comparison tests, whose programs under test
# are the Windows builds' (the native tier's `test windows` runs them);
# tsan the live panel's browser tests and a concurrent request load under
# ThreadSanitizer (a report fails them); fuzz a short libFuzzer run of every
# fuzz target (clang): its corpora, then a fixed number of inputs.
# The native tier is two steps: the tests of the Windows builds (CTest label
# windows_builds: Wine, win32, artifacts, package, three builds, those
# reading the installed win32 files, and the new-gauge guide followed on a
# copy of the tree, which builds a win32 module too and takes minutes) need
# those builds too, and the quick loop leaves them out.
#
# The flightgear tier (the live panel on a real FlightGear, one FlightGear for
# the tier) is its own lane, below, with FlightGear's set-up; the native tier
# leaves its test out.
#
# Two lanes. The main lane runs set-up, the native build and then the test
# tiers one after another, its output as it comes. Once the native build is
# done, the builds lane builds the other five beside the tests at the lowest
# CPU priority (nice 19): the tests, most of whose time is waiting on real
# time (the demo flight, the browser), keep the processors when they want
# them, and the compilers take what is left. Its output goes to
# build/logs/STEP.log, whose end is shown when the build fails. A step waits
# for the steps it needs, and is not run if one of them did not succeed.
native_tier="main|test native|build native|ctest --preset native -j2 --label-exclude windows_builds -E ^flightgear\\.live$"
if $quick; then
    plan=(
        "main|build native||scripts/build.sh native"
        "$native_tier"
    )
else
    # With 32-bit Wine for the win32 tier: on a machine without the i386
    # architecture setup.sh adds it, a change to the whole machine.
    plan=(
        "main|setup||scripts/setup.sh --wine32"
        "main|build native||scripts/build.sh native"
        "builds|build win32|build native|scripts/build.sh win32"
        "builds|build win64||scripts/build.sh win64"
        "builds|build asan||scripts/build.sh asan"
        "builds|build tsan||scripts/build.sh tsan"
        "builds|build fuzz||scripts/build.sh fuzz"
        "$native_tier"
        "main|test windows|build native,build win32,build win64|ctest --preset native -j2 --label-regex windows_builds"
        "main|test asan|build asan|ctest --preset asan -j2"
        "main|test tsan|build tsan|ctest --preset tsan -j2"
        "main|test fuzz|build fuzz|ctest --preset fuzz -j2"
        "flightgear|setup flightgear|setup|scripts/setup.sh --flightgear"
        "flightgear|test flightgear|build native,setup flightgear|ctest --preset native -R ^flightgear\\.live$"
    )
fi

total=${#plan[@]}
state=$(mktemp -d)
logs=build/logs
trap 'rm -rf "$state"' EXIT
# Stopped: the builds lane and its compilers with it (one process group).
trap 'trap - INT TERM; kill 0' INT TERM
mkdir -p "$logs"

# run_command LOG COMMAND...: the command; with a LOG (a lane beside the
# main one) its output into LOG, and in the builds lane's log at the lowest
# CPU priority (the flightgear tier times round trips: it keeps its own).
run_command() {
    local log=$1
    shift
    if [ -z "$log" ]; then
        "$@"
    elif [[ $log == */build-* ]]; then
        nice -n 19 "$@" >"$log" 2>&1
    else
        "$@" >"$log" 2>&1
    fi
}

# run_step NUMBER NAME NEEDS COMMAND [LOG]: waits for the steps it needs,
# runs the command (its output to LOG when given) and records the result
# (ok, FAILED or "not run") and the wall time in the state folder. A CTest
# run also writes its results to build/logs/STEP.xml, from which the tests
# it skipped are recorded, each with its reason (scripts/skipped_tests.py).
run_step() {
    local number=$1 name=$2 needs=$3 command=$4 log=${5:-} need missing="" result
    local junit=$PWD/$logs/${name// /-}.xml
    local -a needed words
    IFS=',' read -ra needed <<<"$needs"
    for need in "${needed[@]}"; do
        while [ ! -e "$state/$need.result" ]; do sleep 1; done
        [ "$(cat "$state/$need.result")" = ok ] || missing+="${missing:+, }$need"
    done
    local start=$SECONDS
    echo "==> [$number/$total] $name${log:+ (beside the tests; output in $log)}"
    read -ra words <<<"$command"
    rm -f "$junit" # an earlier run's results are not this run's
    [ "${words[0]}" != ctest ] || words+=(--output-junit "$junit")
    if [ -n "$missing" ]; then
        echo "==> $name not run: $missing did not succeed"
        result="not run"
    elif run_command "$log" "${words[@]}"; then
        result=ok
    else
        result=FAILED
        echo "==> $name FAILED"
        if [ -n "$log" ]; then
            echo "==> the end of $log:"
            tail -n 40 "$log"
        fi
    fi
    if [ -f "$junit" ] && ! scripts/skipped_tests.py "$junit" >"$state/$name.skips"; then
        echo "==> $name FAILED: its results in $junit can't be read"
        result=FAILED
    fi
    echo $((SECONDS - start)) >"$state/$name.time"
    echo "$result" >"$state/$name.result"
}

# run_lane LANE: the lane's steps, in the plan's order.
run_lane() {
    local i lane name needs command log
    for i in "${!plan[@]}"; do
        IFS='|' read -r lane name needs command <<<"${plan[$i]}"
        [ "$lane" = "$1" ] || continue
        log=""
        [ "$lane" = main ] || log="$logs/${name// /-}.log"
        run_step $((i + 1)) "$name" "$needs" "$command" "$log"
    done
}

start_all=$SECONDS
(
    # The builds lane starts when the native build is done, whatever its
    # result: until then the processors are the native build's.
    while [ ! -e "$state/build native.result" ]; do sleep 1; done
    run_lane builds
) &
lane_pid=$!
# The flightgear lane: FlightGear installed once the set-up is done (beside
# the native build), its tier once that build is (beside the other tiers,
# with one FlightGear, about 2 GB, for the whole tier).
run_lane flightgear &
flightgear_pid=$!
run_lane main
wait "$lane_pid" "$flightgear_pid"

# minutes_seconds SECONDS: m:ss.
minutes_seconds() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

echo
printf '%-16s %8s  %s\n' step time result
failed=()
skips=()
for entry in "${plan[@]}"; do
    IFS='|' read -r _ name _ <<<"$entry"
    result=$(cat "$state/$name.result" 2>/dev/null || echo "not run")
    # A step not run names the failed one it needed.
    [ "$result" = ok ] || [ "$result" = "not run" ] || failed+=("$name")
    if [ -s "$state/$name.skips" ]; then
        mapfile -t step_skips <"$state/$name.skips"
        result+=", ${#step_skips[@]} skipped"
        skips+=("${step_skips[@]/#/$name: }")
    fi
    printf '%-16s %8s  %s\n' "$name" "$(minutes_seconds "$(cat "$state/$name.time" 2>/dev/null || echo 0)")" \
        "$result"
done
printf '%-16s %8s\n' total "$(minutes_seconds $((SECONDS - start_all)))"
skipped=""
if ((${#skips[@]})); then
    echo
    echo "skipped tests (step: test: reason):"
    printf '  %s\n' "${skips[@]}"
    skipped=", ${#skips[@]} tests skipped"
    ((${#skips[@]} > 1)) || skipped=", 1 test skipped"
fi
if ((${#failed[@]})); then
    joined=$(printf ', %s' "${failed[@]}")
    echo "test.sh: FAILED: ${joined#, }${skipped}"
    exit 1
fi
echo "test.sh: all ${total} steps passed${skipped}"
