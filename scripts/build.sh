#!/usr/bin/env bash
# Configures a CMake preset (quick when it already is) and builds it: every
# target, or the TARGETs named. For win32 it then installs the modules, their
# sounds and the guide to dist/win32 and makes the pilot's package
# (dist/gauges-<version>-win32.zip).
#
#   scripts/build.sh PRESET [TARGET...]
#
# run.sh builds the target "deliverables" (no tests); test.sh builds all.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# == 0)); then
    echo "usage: scripts/build.sh PRESET [TARGET...]" >&2
    exit 2
fi
preset=$1
shift

cmake --preset "$preset" >/dev/null
# As many compiles at a time as the machine has processors (the presets say
# two, for a build by hand on the smallest machine).
jobs=$(nproc)
if (($#)); then
    cmake --build --preset "$preset" --parallel "$jobs" --target "$@"
else
    cmake --build --preset "$preset" --parallel "$jobs"
fi
if [ "$preset" = win32 ]; then
    cmake --install build/win32 >/dev/null
    # CPack itself rather than the target "package", which builds every
    # target first.
    cpack --config build/win32/CPackConfig.cmake >/dev/null
fi
