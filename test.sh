#!/usr/bin/env bash
# Sets up, builds every build, and runs every test tier. CTest prints the
# summary.
set -euo pipefail
cd "$(dirname "$0")"

# With 32-bit Wine for the win32 tier: on a machine without the i386
# architecture this adds it, a change to the whole machine (see setup.sh).
scripts/setup.sh --wine32

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake --install build/win32 >/dev/null
cmake --build --preset win32 --target package >/dev/null
cmake --preset win64 >/dev/null
cmake --build --preset win64
ctest --preset native -j2

# The native tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
# the live panel's browser tests and a concurrent request load under
# ThreadSanitizer (a report fails them); then a short libFuzzer run of every
# fuzz target (clang).
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j2
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan -j2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz -j2
