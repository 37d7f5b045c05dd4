#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages (and npm for
# the browser tests). Quick when everything is already there.
#
#   scripts/setup.sh            what building and running need (run.sh)
#   scripts/setup.sh --wine32   and 32-bit Wine for the win32 tier (test.sh)
#   scripts/setup.sh --flightgear   Debian's FlightGear (about 1.8 GB to fetch,
#                               2.6 GB installed) for the flightgear tier and
#                               scripts/flightgear.sh; only where the disk has 6 GB
#                               free, else it says why and installs nothing
#
# --wine32 installs Debian's wine32:i386, which runs the 32-bit modules and
# driver under Wine. When the machine has no i386 architecture yet it adds
# one (dpkg --add-architecture i386): a change to the whole machine, not to
# this project alone, after which apt fetches and offers i386 packages too.
set -euo pipefail

wine32=false
flightgear=false
for option in "$@"; do
    case "$option" in
    --wine32) wine32=true ;;
    --flightgear) flightgear=true ;;
    *)
        echo "usage: scripts/setup.sh [--wine32] [--flightgear]" >&2
        exit 2
        ;;
    esac
done

# FlightGear alone: its packages (with Xvfb and D-Bus, which it runs under)
# when the disk holding them has room; without it the flightgear tier says
# why it skips.
if $flightgear && ! $wine32 && (($# == 1)); then
    fg_packages=(flightgear flightgear-data-all xvfb dbus)
    fg_missing=()
    for p in "${fg_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || fg_missing+=("$p")
    done
    ((${#fg_missing[@]})) || exit 0
    free_gb=$(df -BG --output=avail /usr | tail -n 1 | tr -dc 0-9)
    if ((free_gb < 6)); then
        echo "setup: FlightGear not installed: the disk has ${free_gb} GB free, it needs 6"
        exit 0
    fi
    echo "setup: installing ${fg_missing[*]} (FlightGear: about 1.8 GB to fetch)"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${fg_missing[@]}"
    exit 0
fi
if $flightgear; then
    echo "usage: scripts/setup.sh --flightgear installs FlightGear alone" >&2
    exit 2
fi

# Build: the compilers (g++ brings the sanitizers' runtimes), CMake, ccache
# (the builds compile through it when it is there), the libraries. Tests: git and clang-format (the style test), python3 (the
# sounds check), Chromium (browser tests), Wine with Xvfb and jq (Wine tier),
# clang with its runtime (libFuzzer), ca-certificates (npm's downloads).
packages=(
    cmake make g++ pkg-config git ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    libcli11-dev nlohmann-json3-dev libcpp-httplib-dev
    libcairo2-dev libfontconfig-dev fonts-dejavu-core fonts-dseg
    clang-format python3 ca-certificates
    chromium
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
    wine wine64 xvfb jq
    clang libclang-rt-14-dev
)
# Programs that may come from another repository than Debian's (a Node.js
# build brings its own npm): their Debian package only when they are missing.
programs=(node:nodejs npm:npm)
# The win32 tier: 32-bit Wine, from the i386 architecture.
if $wine32; then
    packages+=(wine32:i386)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
for entry in "${programs[@]}"; do
    command -v "${entry%%:*}" >/dev/null || missing+=("${entry#*:}")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    if $wine32 && ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "setup: adding the i386 architecture to this machine's package manager (for wine32)"
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' npm packages (playwright-core; the browser is Debian's
# chromium above), installed again only when the lock file changes.
web_tests="$(dirname "$0")/../tests/web"
if [ ! -f "$web_tests/node_modules/.package-lock.json" ] ||
    [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules/.package-lock.json" ]; then
    echo "setup: installing the browser tests' npm packages"
    (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
