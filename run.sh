#!/usr/bin/env bash
# Sets up, builds, and flies the demo flight on the demo panel: its trace
# summarised, and the panel drawn as PNGs. Then serves the demo panel live in
# the browser until Ctrl-C (PORT overrides 8098; arguments go to gaugehost
# serve, e.g. --registry-memory for a second one beside the first).
set -euo pipefail
cd "$(dirname "$0")"

# The host, modules and the guide's tool (native), the simulator's .gau
# files, and the package a pilot installs them from; not the tests (test.sh
# builds those).
build() {
    scripts/setup.sh
    scripts/build.sh native deliverables
    scripts/build.sh win32 deliverables
    echo "run.sh: the simulator's .gau modules are in $PWD/dist/win32/" >&2
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)
    echo "run.sh: the package to install them from, with its guide README.txt:" \
        "$PWD/dist/gauges-$version-win32.zip" >&2
}

# Records by type, and the host events sent with how often, from a trace.
summarise_trace() {
    echo "trace records by type:"
    grep -o '"type":"[a-z]*"' "$1" | cut -d'"' -f4 | sort | uniq -c | sort -rn |
        awk '{ printf "  %-11s %6d\n", $2, $1 }'
    echo "host events sent:"
    grep '"type":"event"' "$1" | sed 's/.*"id":\([0-9]*\),"arg":\([0-9]*\).*/\1 \2/' |
        awk '{ key = sprintf("0x%X arg 0x%X", $1, $2); if (!(key in n)) order[++k] = key; n[key]++ }
             END { for (i = 1; i <= k; i++) printf "  %-22s x%d\n", order[i], n[order[i]] }'
}

# The demo flight: trace, the panel at the end, and a contact sheet of the flight.
demo_flight() {
    local out=build/demo
    mkdir -p "$out"
    build/native/bin/gaugehost run panels/demo/panel.cfg --script scenarios/demo-flight.scn \
        --trace "$out/trace.jsonl" --png "$out/panel.png" --sheet "$out/sheet.png"
    summarise_trace "$out/trace.jsonl"
    echo "run.sh: trace in $PWD/$out/trace.jsonl"
    echo "run.sh: the panel after landing: $PWD/$out/panel.png"
    echo "run.sh: the whole flight, frame by frame: $PWD/$out/sheet.png"
}

# The demo panel live in the browser, in the foreground; the server prints
# its address once it has the port, or says that the port or the registry
# file is in use. Arguments go to gaugehost serve (--registry-memory, ...).
serve() {
    local port="${PORT:-8098}"
    echo "run.sh: the demo panel, live on port $port: open the address gaugehost prints" \
        "below (it carries the panel's token; Ctrl-C stops it)"
    exec build/native/bin/gaugehost serve panels/demo/panel.cfg --port "$port" \
        --flight scenarios/demo-flight.scn "$@"
}

build
demo_flight
serve "$@"
