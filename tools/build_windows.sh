#!/usr/bin/env bash
# Cross-builds the Windows programs with Debian's MinGW-w64: DIR/foldmatch-cli.exe and the test programs
# DIR/base_tests.exe, DIR/platform_tests.exe, DIR/engine_tests.exe and DIR/commands_tests.exe, each linked
# statically so that it runs alone (under Wine too). Installs what is missing first, from the package
# registry only.
# Usage: tools/build_windows.sh DIR [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
(($#)) || { echo "usage: $0 DIR [cmake arguments...]" >&2; exit 2; }
build=$1
shift

# Installed here too (when missing), so that this script runs alone.
"$root/tools/setup.sh" --install cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest nlohmann-json3-dev

if [[ ! -f $build/build.ninja ]]; then
    # Release: the tests run as users' programs would, and an optimised build is what the speed record
    # measures. No window, no benchmarks, no package: only what runs without a window.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DFOLDMATCH_SHELL=OFF -DFOLDMATCH_E2E=OFF -DFOLDMATCH_BENCH=OFF "$@"
elif (($#)); then
    cmake "$build" "$@" >/dev/null
fi
ninja -C "$build" -j "$(nproc)" foldmatch-cli base_tests platform_tests engine_tests commands_tests
