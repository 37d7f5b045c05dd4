#!/usr/bin/env bash
# Configures a CMake preset (quick when it already is) and builds it: every
# target, or the TARGETs named. For win32 it then installs the modules, their
# sounds and the guide to dist/win32 and makes the pilot's package
# (dist/gauges-<version>-win32.zip).
#
#   scripts/build.sh [-jN] PRESET [TARGET...]
#
# -jN runs N compiles at a time instead of the preset's two. run.sh builds
# the target "deliverables" (no tests); test.sh builds all.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=()
case "${1:-}" in
-j[1-9]*)
    jobs=("$1")
    shift
    ;;
esac
if (($# == 0)); then
    echo "usage: scripts/build.sh [-jN] PRESET [TARGET...]" >&2
    exit 2
fi
preset=$1
shift

cmake --preset "$preset" >/dev/null
if (($#)); then
    cmake --build --preset "$preset" "${jobs[@]}" --target "$@"
else
    cmake --build --preset "$preset" "${jobs[@]}"
fi
if [ "$preset" = win32 ]; then
    cmake --install build/win32 >/dev/null
    # CPack itself rather than the target "package", which builds every
    # target first.
    cpack --config build/win32/CPackConfig.cmake >/dev/null
fi
