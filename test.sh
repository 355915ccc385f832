#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the command-layer tests built with
# ThreadSanitizer, every test built with AddressSanitizer and UndefinedBehaviorSanitizer, then every test
# of the plain build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc)

"$root/tools/setup.sh" "$root/build"
"$root/tools/setup.sh" "$root/build-asan" -DFOLDMATCH_SANITIZE=ON -DFOLDMATCH_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
FOLDMATCH_TARGETS="commands_tests foldmatch-cli" \
    "$root/tools/setup.sh" "$root/build-tsan" -DFOLDMATCH_TSAN=ON -DFOLDMATCH_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug

echo "== command layer under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/commands_tests"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== sanitizer build (ASan + UBSan)"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
echo "== plain build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
