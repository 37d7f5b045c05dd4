#!/usr/bin/env bash
# wine.sh init ARCH PREFIX DRIVER [MODULE...]   checks the tools, the driver and the
#                                              modules, makes the prefix once
# wine.sh run ARCH PREFIX COMMAND...
#
# Runs COMMAND with Wine set up for the tests: the prefix PREFIX of the
# build (never ~/.wine), of ARCH win64 or win32 (the 32-bit one needs
# Debian's wine32:i386, which test.sh installs), Wine quiet, no Mono or Gecko
# install prompts, no menu entries written to the home directory, and a
# private X display (Xvfb on a display number it picks itself) on which the
# message boxes appear. When COMMAND ends the Wine server is stopped, which
# saves the registry, and the display is closed. Nothing is read from
# standard input.
set -euo pipefail

what=${1:-} arch=${2:-} prefix=${3:-}
if [ -z "$what" ] || [ -z "$prefix" ] || { [ "$arch" != win32 ] && [ "$arch" != win64 ]; }; then
    echo "usage: wine.sh init win32|win64 PREFIX DRIVER [MODULE...]" \
        "| run win32|win64 PREFIX COMMAND..." >&2
    exit 2
fi
shift 3
prefix=$(realpath -m "$prefix") # Wine takes only an absolute path

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=$arch
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

for tool in wine wineserver Xvfb; do
    command -v "$tool" >/dev/null ||
        { echo "wine.sh: $tool is missing; scripts/setup.sh installs it" >&2; exit 1; }
done
if [ "$arch" = win32 ] &&
    ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed'; then
    echo "wine.sh: 32-bit Wine (wine32:i386) is missing; scripts/setup.sh --wine32 installs it" >&2
    exit 1
fi
# A kernel built or booted without 32-bit support (ia32_emulation=off) runs
# no 32-bit program: it refuses Wine's 32-bit loader as "Exec format error".
# Only that is a skip (77) of the win32 tier, with its reason; 32-bit Wine
# failing any other way is a fault, and fails.
if [ "$arch" = win32 ] && ! probe=$(LC_ALL=C wine --version 2>&1); then
    if grep -q "Exec format error" <<<"$probe"; then
        echo "SKIP: this machine's kernel runs no 32-bit programs (32-bit emulation off)"
        exit 77
    fi
    echo "wine.sh: 32-bit Wine does not start (wine --version):" >&2
    echo "$probe" >&2
    exit 1
fi

dir=$(mktemp -d)
# Debian's `wine` starts the 32-bit loader whenever wine32 is installed, even
# for a 64-bit prefix: the win64 tier takes the 64-bit loader itself, as
# `wine` for COMMAND too, and as `wine-stable`, which Debian's program
# launchers (winepath) start, so that it needs no 32-bit program to run.
loader64=/usr/lib/wine/wine64
if [ "$arch" = win64 ] && [ -x "$loader64" ]; then
    mkdir "$dir/bin"
    for name in wine wine-stable; do
        printf '#!/bin/sh\nexec %s "$@"\n' "$loader64" >"$dir/bin/$name"
        chmod +x "$dir/bin/$name"
    done
    export PATH="$dir/bin:$PATH" WINELOADER=$loader64
fi
xvfb_pid=""
# Stops the Wine server (saving the registry), then the display.
finish() {
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' INT TERM # still clean up when stopped (a CTest timeout)
# A server left by a run that was stopped would still use its old display.
wineserver -k 2>/dev/null || true

# Xvfb writes the display number it chose once it accepts clients.
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$dir/display" </dev/null \
    >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$dir/display" ] || { echo "wine.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$dir/display")
export DISPLAY

case $what in
init)
    driver=${1:?wine.sh init ARCH PREFIX DRIVER [MODULE...]}
    [ -f "$driver" ] || {
        echo "wine.sh: $driver is missing; build the $arch preset first:" \
            "cmake --preset $arch && cmake --build --preset $arch" >&2
        exit 1
    }
    shift
    build="cmake --build --preset $arch"
    [ "$arch" = win64 ] || build="$build && cmake --install build/win32" # dist/win32
    for module in "$@"; do
        [ -f "$module" ] || { echo "wine.sh: $module is missing; make it with: $build" >&2; exit 1; }
    done
    # A prefix is made once per build; .ready marks one that was finished.
    if [ ! -f "$prefix/.ready" ]; then
        rm -rf "$prefix"
        echo "wine.sh: creating the Wine prefix $prefix"
        wine wineboot -i </dev/null >"$dir/wineboot.log" 2>&1 ||
            { cat "$dir/wineboot.log" >&2; exit 1; }
        wineserver -w
        touch "$prefix/.ready"
    fi
    ;;
run)
    "$@" </dev/null
    ;;
*)
    echo "wine.sh: unknown action $what" >&2
    exit 2
    ;;
esac
