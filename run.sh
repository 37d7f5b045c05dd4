#!/usr/bin/env bash
# Sets up, builds, and runs the demo panel's scenario, printing its trace.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native

cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake --install build/win32 >/dev/null
echo "run.sh: the simulator's .gau modules are in $PWD/dist/win32/" >&2

build/native/bin/gaugehost run panels/demo/panel.cfg --script scenarios/gear-lever.scn
