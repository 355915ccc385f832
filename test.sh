#!/usr/bin/env bash
# Sets up what is missing, builds, checks that the set-up installed everything the builds used
# (tools/check_setup.sh), and runs every test: the command-layer tests built with
# ThreadSanitizer, the native tests built with AddressSanitizer and UndefinedBehaviorSanitizer, the page's
# unit tests, then every native test of the plain build and the end-to-end journeys of the window
# program under a virtual display, then the Windows build under Wine (tools/test_windows.sh), and last
# the Debian package, made from the plain build and checked as users and Debian's tools meet it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc)

# The plain build is the package's own Release configuration: its tests run the programs that ship.
"$root/tools/setup.sh" --packages-only
mapfile -t release < <("$root/tools/package.sh" --release-flags)
"$root/tools/setup.sh" "$root/build" "${release[@]}"
"$root/tools/setup.sh" "$root/build-asan" -DFOLDMATCH_SANITIZE=ON -DFOLDMATCH_BENCH=OFF -DFOLDMATCH_E2E=OFF -DCMAKE_BUILD_TYPE=Debug
FOLDMATCH_TARGETS="commands_tests cli_tests foldmatch-cli platform_tests engine_tests" \
    "$root/tools/setup.sh" "$root/build-tsan" -DFOLDMATCH_TSAN=ON -DFOLDMATCH_BENCH=OFF -DFOLDMATCH_SHELL=OFF -DCMAKE_BUILD_TYPE=Debug

echo "== set-up check: everything the builds used comes from tools/setup.sh and page/package-lock.json"
"$root/tools/check_setup.sh" "$root/build" "$root/build-asan" "$root/build-tsan"

echo "== command layer and foldmatch-cli under ThreadSanitizer"
for program in commands_tests cli_tests; do
    TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp" "$root/build-tsan/$program"
done
# The log's and refresh's tests, which live with their own layers, ran here with the command layer's.
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp" "$root/build-tsan/platform_tests" --gtest_filter='LogTest.*'
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp" "$root/build-tsan/engine_tests" --gtest_filter='RefreshTest.*'

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp"

echo "== sanitizer build (ASan + UBSan)"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
echo "== page unit tests"
(cd "$root/page" && npx --no-install vitest run)
echo "== plain build (with the end-to-end journeys of the window program)"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
echo "== the Windows build under Wine (tools/test_windows.sh)"
"$root/tools/test_windows.sh" "$root/build-windows" "$root/build/foldmatch-cli"
echo "== the Debian package (tools/package.sh) and its checks"
(cd "$root/page" && node scripts/make-logo.mjs --check)
deb=$("$root/tools/package.sh" --from "$root/build" | tail -n 1)
"$root/tests/package/check_package.sh" "$deb"
