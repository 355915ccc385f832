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
began=$SECONDS
stage() {
    echo "== $* (at $((SECONDS - began)) s)"
}

"$root/tools/setup.sh" --packages-only

# The Windows cross-build runs beside everything else at the lowest priority: it takes only the processor
# time the other stages leave, which the waits of the journeys and the single-threaded runs leave plenty of.
# It gets a session of its own so that it can be stopped whole; where the kernel shares the processor
# between sessions first (autogroups), the session itself is given the lowest priority too.
windows_log=$root/build-windows.log
setsid bash -c 'if [[ -w /proc/self/autogroup ]]; then echo 19 >/proc/self/autogroup; fi; exec nice -n 19 "$@"' \
    windows-build "$root/tools/build_windows.sh" "$root/build-windows" >"$windows_log" 2>&1 &
windows_build=$!
trap 'kill -- "-$windows_build" 2>/dev/null || true' EXIT

# The plain build is the package's own Release configuration: its tests run the programs that ship. The
# sanitizer build embeds the page the plain build made instead of building it again.
stage "builds"
mapfile -t release < <("$root/tools/package.sh" --release-flags)
"$root/tools/setup.sh" "$root/build" "${release[@]}"
"$root/tools/setup.sh" "$root/build-asan" -DFOLDMATCH_PAGE_FROM="$root/build" -DFOLDMATCH_SANITIZE=ON -DFOLDMATCH_BENCH=OFF -DFOLDMATCH_E2E=OFF -DCMAKE_BUILD_TYPE=Debug
FOLDMATCH_TARGETS="commands_tests cli_tests foldmatch-cli race_tests" \
    "$root/tools/setup.sh" "$root/build-tsan" -DFOLDMATCH_TSAN=ON -DFOLDMATCH_BENCH=OFF -DFOLDMATCH_SHELL=OFF -DCMAKE_BUILD_TYPE=Debug

stage "set-up check: everything the builds used comes from tools/setup.sh and page/package-lock.json"
"$root/tools/check_setup.sh" "$root/build" "$root/build-asan" "$root/build-tsan"

# Each program runs its tests one at a time, so the programs run side by side; each one's output is shown
# whole. race_tests holds the lower layers' tests of code that shares data between threads (the log, refresh,
# the parallel loops on the pool of standard threads, the content check), where the race detector watches them.
stage "command layer, foldmatch-cli, the log, refresh and the parallel walk under ThreadSanitizer"
# The kill table kills foldmatch-cli at each of its system calls under strace: it watches what is on disk
# after each kill, which the race detector adds nothing to, and it runs in the plain and the ASan builds.
tsan_runs=(
    "commands_tests"
    "cli_tests --gtest_filter=-KillTable.*"
    "race_tests"
)
pids=()
for i in "${!tsan_runs[@]}"; do
    read -r -a run <<<"${tsan_runs[$i]}"
    TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp" "$root/build-tsan/${run[0]}" "${run[@]:1}" \
        >"$root/build-tsan/run-$i.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!tsan_runs[@]}"; do
    wait "${pids[$i]}" || { failed=1; echo "FAILED under ThreadSanitizer: ${tsan_runs[$i]}"; }
    cat "$root/build-tsan/run-$i.log"
done
((failed == 0)) || { echo "test.sh: a test program failed under ThreadSanitizer" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp"

stage "sanitizer build (ASan + UBSan)"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
stage "page unit tests"
(cd "$root/page" && npx --no-install vitest run)
stage "plain build (with the end-to-end journeys of the window program)"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
stage "the Windows build under Wine (tools/test_windows.sh)"
if ! wait "$windows_build"; then
    cat "$windows_log"
    echo "test.sh: the Windows cross-build failed" >&2
    exit 1
fi
trap - EXIT
"$root/tools/test_windows.sh" "$root/build-windows" "$root/build/foldmatch-cli"
stage "the Debian package (tools/package.sh) and its checks"
(cd "$root/page" && node scripts/make-logo.mjs --check)
deb=$("$root/tools/package.sh" --from "$root/build" | tail -n 1)
"$root/tests/package/check_package.sh" "$deb"
stage "every test passed"
