#!/usr/bin/env bash
# Sets up, builds every build and runs every test tier, one step at a time.
# Each step says when it starts; a step that fails skips only the steps that
# need it, the others still run. At the end a table gives every step's wall
# time and result, and the last line names the steps that failed.
#
#   ./test.sh           set-up, the six builds and every tier (what to run
#                       before merging; also from a fresh clone)
#   ./test.sh --quick   the edit loop: the native build (incremental) and the
#                       native tier, without the tests of the Windows builds
#   ./test.sh --help    this text
set -uo pipefail
cd "$(dirname "$0")" || exit

usage() {
    sed -n '2,11s/^# \{0,1\}//p' "$0"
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

# The plan, one step a line: "NAME|STEPS IT NEEDS (comma-separated)|COMMAND".
# scripts/build.sh configures a preset when needed and builds it (win32: and
# installs it to dist/win32 and makes the pilot's package). The asan tier is
# the native tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
# tsan the live panel's browser tests and a concurrent request load under
# ThreadSanitizer (a report fails them); fuzz a short libFuzzer run of every
# fuzz target (clang): its corpora, then a fixed number of inputs.
# The native tier is two steps: the tests of the Windows builds (CTest label
# windows_builds: Wine, win32, artifacts, package, three builds) need those
# builds too, and the quick loop leaves them out.
native_tier="test native|build native|ctest --preset native -j2 --label-exclude windows_builds"
if $quick; then
    plan=(
        "build native||scripts/build.sh native"
        "$native_tier"
    )
else
    # With 32-bit Wine for the win32 tier: on a machine without the i386
    # architecture setup.sh adds it, a change to the whole machine.
    plan=(
        "setup||scripts/setup.sh --wine32"
        "build native||scripts/build.sh native"
        "build win32|build native|scripts/build.sh win32"
        "build win64||scripts/build.sh win64"
        "$native_tier"
        "test windows|build native,build win32,build win64|ctest --preset native -j2 --label-regex windows_builds"
        "build asan||scripts/build.sh asan"
        "test asan|build asan|ctest --preset asan -j2"
        "build tsan||scripts/build.sh tsan"
        "test tsan|build tsan|ctest --preset tsan -j2"
        "build fuzz||scripts/build.sh fuzz"
        "test fuzz|build fuzz|ctest --preset fuzz -j2"
    )
fi

declare -A result
names=()
times=()
failed=()
total=${#plan[@]}
start_all=$SECONDS
for entry in "${plan[@]}"; do
    IFS='|' read -r name needs command <<<"$entry"
    names+=("$name")
    echo "==> [${#names[@]}/$total] $name"
    missing=""
    IFS=',' read -ra needed <<<"$needs"
    for need in "${needed[@]}"; do
        [ "${result[$need]:-}" = ok ] || missing+="${missing:+, }$need"
    done
    start=$SECONDS
    if [ -n "$missing" ]; then
        echo "==> $name skipped: $missing did not succeed"
        result[$name]=skipped
    else
        read -ra words <<<"$command"
        if "${words[@]}"; then
            result[$name]=ok
        else
            result[$name]=FAILED
            failed+=("$name")
            echo "==> $name FAILED"
        fi
    fi
    times+=($((SECONDS - start)))
done

# minutes_seconds SECONDS: m:ss.
minutes_seconds() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

echo
printf '%-14s %8s  %s\n' step time result
for i in "${!names[@]}"; do
    printf '%-14s %8s  %s\n' "${names[$i]}" "$(minutes_seconds "${times[$i]}")" \
        "${result[${names[$i]}]}"
done
printf '%-14s %8s\n' total "$(minutes_seconds $((SECONDS - start_all)))"
if ((${#failed[@]})); then
    joined=$(printf ', %s' "${failed[@]}")
    echo "test.sh: FAILED: ${joined#, }"
    exit 1
fi
echo "test.sh: all ${total} steps passed"
