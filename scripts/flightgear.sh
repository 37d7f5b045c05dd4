#!/usr/bin/env bash
# Starts Debian's FlightGear for `gaugehost serve PANEL --flightgear`: the
# link's stream (UDP, gaugehost's protocol file through --data) and the
# property socket on the link's default ports, the c172p amphibian at KSFO
# (on water: Debian's scenery has no land there) with its battery master and
# gear hydraulics on, under Xvfb when
# there is no display and in a D-Bus session of its own (without one it
# aborts). Says "ready" when its property socket answers; Ctrl-C or SIGTERM
# stops it.
#
#   scripts/flightgear.sh [FGFS OPTIONS...]
#
# Options given are passed on after ours, so they win: --airport=PHNL,
# --state=auto --lat=37.569 --lon=-122.2525 --altitude=1800 --heading=298
# --vc=100 (an in-air start, the engine running), --aircraft=... (the link has tables for the c172p amphibian).
# Environment: FLIGHTGEAR_STREAM_PORT (5790), FLIGHTGEAR_PROPS_PORT (5791),
# FLIGHTGEAR_LOG (its log; default build/flightgear/fgfs.log), FG_HOME
# (default build/flightgear/home), GAUGEHOST (default build/native/bin/gaugehost,
# built when missing), FLIGHTGEAR_READY_TIMEOUT (seconds, 120).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stream_port=${FLIGHTGEAR_STREAM_PORT:-5790}
props_port=${FLIGHTGEAR_PROPS_PORT:-5791}
work=$root/build/flightgear
log=${FLIGHTGEAR_LOG:-$work/fgfs.log}
gaugehost=${GAUGEHOST:-$root/build/native/bin/gaugehost}
ready_timeout=${FLIGHTGEAR_READY_TIMEOUT:-120}
fgfs=$(command -v fgfs || echo /usr/games/fgfs)

# Another FlightGear (or anything) on the property socket's port would
# answer the readiness check below in this one's place.
if (exec 3<>"/dev/tcp/127.0.0.1/$props_port") 2>/dev/null; then
    echo "flightgear.sh: TCP port $props_port is taken (another FlightGear running?);" \
        "FLIGHTGEAR_PROPS_PORT chooses another" >&2
    exit 1
fi
if [ ! -x "$fgfs" ]; then
    echo "flightgear.sh: FlightGear is not installed (scripts/setup.sh --flightgear installs it)" >&2
    exit 1
fi
if [ ! -x "$gaugehost" ]; then
    echo "flightgear.sh: building gaugehost for its protocol file"
    "$root/scripts/build.sh" native >/dev/null
fi

# The protocol file, from the link's own table.
mkdir -p "$work/data/Protocol" "${FG_HOME:=$work/home}" "$(dirname "$log")"
export FG_HOME
"$gaugehost" flightgear-protocol >"$work/data/Protocol/gaugehost.xml"

# Everything drawn off (the gauges are the panel), 30 frames a second; sound
# stays on (without it the marker beacons never light; with no sound device
# FlightGear carries on).
options=(
    --data="$work/data"
    --aircraft=c172p-amphibious --airport=KSFO
    --generic=socket,out,30,127.0.0.1,"$stream_port",udp,gaugehost
    --props=socket,bi,60,127.0.0.1,"$props_port",tcp
    --disable-splash-screen --disable-ai-models --disable-ai-traffic
    --disable-real-weather-fetch --disable-terrasync --disable-random-objects
    --timeofday=noon --geometry=640x480
    --prop:/sim/frame-rate-throttle-hz=30
    --prop:/sim/rendering/draw-mask/terrain=false
    --prop:/sim/rendering/draw-mask/models=false
    --prop:/sim/rendering/draw-mask/aircraft=false
    --prop:/sim/rendering/draw-mask/clouds=false
)
run=(dbus-run-session -- "$fgfs" "${options[@]}" "$@")
if [ -z "${DISPLAY:-}" ]; then
    # Without a display fgfs crashes a few seconds in; Xvfb serves.
    run=(xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}")
fi

# FlightGear in a process group of its own, stopped with us.
setsid "${run[@]}" >"$log" 2>&1 &
fg_pid=$!
stop() {
    trap - INT TERM EXIT
    if kill -0 "$fg_pid" 2>/dev/null; then
        echo "flightgear.sh: stopping FlightGear"
        kill -TERM -- "-$fg_pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$fg_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$fg_pid" 2>/dev/null || true
    fi
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap stop EXIT
echo "flightgear.sh: starting FlightGear (log: $log)"

# props COMMAND...: sends the lines to the property socket in data mode, a
# line at a time (it reads once a frame), and prints the answers.
props() {
    local line
    exec 3<>"/dev/tcp/127.0.0.1/$props_port" || return 1
    printf 'data\r\n' >&3
    for line in "$@"; do
        sleep 0.2
        printf '%s\r\n' "$line" >&3
    done
    timeout 0.5 cat <&3 || true
    exec 3<&-
}

# Ready once the flight model has started.
deadline=$((SECONDS + ready_timeout))
until [ "$(props 'get /sim/fdm-initialized' 2>/dev/null | tr -d '\r\n')" = true ]; do
    if ! kill -0 "$fg_pid" 2>/dev/null; then
        echo "flightgear.sh: FlightGear ended before it was ready; the end of its log:" >&2
        tail -n 30 "$log" >&2
        exit 1
    fi
    if ((SECONDS >= deadline)); then
        echo "flightgear.sh: FlightGear not ready after ${ready_timeout}s; the end of its log:" >&2
        tail -n 30 "$log" >&2
        exit 1
    fi
    sleep 0.5
done
# The amphibian's retractable gear moves only with the battery master and
# its hydraulic pump's breaker on. Its handle is as the aircraft set it (up
# on water, down on land): the gear follows it from here.
props 'set /controls/switches/master-bat 1' 'set /controls/circuit-breakers/hydraulic-pump 1' >/dev/null
echo "flightgear.sh: ready: stream to UDP 127.0.0.1:$stream_port, property socket 127.0.0.1:$props_port"
echo "flightgear.sh: now run: gaugehost serve PANEL --flightgear (Ctrl-C here stops FlightGear)"
wait "$fg_pid" || true
echo "flightgear.sh: FlightGear has ended; the end of its log:" >&2
tail -n 10 "$log" >&2
exit 1
