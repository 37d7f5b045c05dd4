#!/usr/bin/env bash
# scripts/flightgear.sh refuses to start when the property socket's port
# already answers (a FlightGear started before would pass for this one).
set -euo pipefail
script=$1
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -c "import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1); s.bind(('127.0.0.1',$port)); s.listen(); time.sleep(30)" &
listener=$!
trap 'kill $listener' EXIT
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
if out=$(FLIGHTGEAR_PROPS_PORT=$port "$script" 2>&1); then
    echo "flightgear.sh started with port $port taken: $out" >&2
    exit 1
fi
case $out in
*"TCP port $port is taken"*) ;;
*) echo "unexpected: $out" >&2; exit 1 ;;
esac
