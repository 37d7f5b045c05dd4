#!/usr/bin/env bash
# later_panels.sh GAUGEHOST FIXTURES
# Gauge lines as the simulator's later panels write them place their gauges
# with --strict: a sixth field (the gauge's parameters, warned of once a
# line), empty size fields, and a module in a subfolder of a module folder,
# named with a backslash and in another letter case. Served, the same
# warnings and the host's own keep the "warning:" that run writes.
set -u
gaugehost=$1 fixtures=$2
out=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

mkdir -p "$out/Modules/LVLD"
cp "$fixtures/host_fixture_twin.so" "$out/Modules/LVLD/"
cat >"$out/panel.cfg" <<'PANEL'
[Window00]
size_mm=200,100
gauge00=host_fixture!mapped, 10, 20, 40,, CP
gauge01=host_fixture!panel lamp, 60, 30, , 
gauge02=host_fixture!keeper, 100, 10, 20, 20, 2
gauge03=lvld\HOST_FIXTURE_TWIN!plain, 0, 50
PANEL
printf 'frame 2\nprint plain\n' |
    "$gaugehost" run "$out/panel.cfg" --strict --modules "$out/Modules" --script - \
        --trace "$out/trace" 2>"$out/err" || fail "the run failed: $(cat "$out/err")"
grep -q '"type":"state","gauge":"plain"' "$out/trace" || fail "no plain: $(cat "$out/trace")"
[ "$(wc -l <"$out/err")" -eq 2 ] || fail "expected two warnings, got: $(cat "$out/err")"
grep -q "^gaugehost: warning: .*panel.cfg:3: the fields after the size, 'CP', are the gauge's" \
    "$out/err" || fail "no warning of line 3: $(cat "$out/err")"
grep -q "^gaugehost: warning: .*panel.cfg:5: .*'2'.*install routine" "$out/err" ||
    fail "no warning of line 5: $(cat "$out/err")"

# Served, with a module that is not found (the host's own warning).
printf 'gauge04=Foreign!Clock, 0, 0\n' >>"$out/panel.cfg"
"$gaugehost" serve "$out/panel.cfg" --modules "$out/Modules" --port 0 --registry-memory \
    --no-watch --no-token >"$out/serve.out" 2>"$out/serve.err" &
server=$!
for _ in $(seq 100); do
    grep -q "http://" "$out/serve.out" && break
    sleep 0.1
done
grep -q "http://" "$out/serve.out" || fail "the server did not start: $(cat "$out/serve.err")"
# The gauges are placed once the server listens.
for _ in $(seq 100); do
    grep -q "Foreign" "$out/serve.err" && break
    sleep 0.1
done
kill -TERM "$server"
wait "$server" || fail "the server stopped with status $?: $(cat "$out/serve.err")"
server=
for line in 3 5 7; do
    grep -q "^gaugehost: warning: .*panel.cfg:$line: " "$out/serve.err" ||
        fail "no warning of line $line: $(cat "$out/serve.err")"
done
echo ok
