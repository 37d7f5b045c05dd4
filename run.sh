#!/usr/bin/env bash
# Sets up, builds, and runs the demo panel's scenario, printing its trace.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native

build/native/bin/gaugehost run panels/demo/panel.cfg --script scenarios/gear-lever.scn
