#!/usr/bin/env bash
# The Windows stage of ./test.sh: cross-builds the Windows programs (tools/build_windows.sh), runs the
# base, platform, engine and command tests under Wine in a fresh prefix inside the build folder, checks
# the command mode over its standard streams, and compares foldmatch-cli.exe's reports of a generated tree with the
# Linux build's (the same rows with backslashes in paths, the same dates under TZ=UTC, the same exit
# codes) in quick and content mode, with ignore patterns and filters.
# Usage: tools/test_windows.sh [BUILD_DIR [LINUX_FOLDMATCH_CLI]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-windows}
linux_cli=${2:-$root/build/foldmatch-cli}
[[ -x $linux_cli ]] || { echo "test_windows: no Linux foldmatch-cli at $linux_cli; build it first" >&2; exit 2; }

started=$SECONDS
"$root/tools/build_windows.sh" "$build"
build=$(cd "$build" && pwd)

wine=/usr/lib/wine/wine64
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and asking for them would stall a machine without a display.
export WINEDLLOVERRIDES="mscoree,mshtml="
export TZ=UTC
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w


echo "== Windows tests under Wine"
# Every test runs; one that cannot on Windows says why where it is written (GTEST_SKIP).
for program in base_tests platform_tests engine_tests commands_tests; do
    "$wine" "$build/$program.exe" --gtest_brief=1
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tests/windows/make_tree.py" "$work/tree"
echo "== the Windows command mode"
python3 "$root/tests/windows/command_mode_check.py" "$wine" "$build/foldmatch-cli.exe" "$work/tree"

echo "== foldmatch-cli.exe against the Linux build"
left=$work/tree/left right=$work/tree/right
wleft="Z:${left//\//\\}" wright="Z:${right//\//\\}"
cases=(
    ""
    "--mode content"
    "--mode content --ignore *.tmp,build"
    "--mode quick --filter same,different,left,right"
    "--mode content --filter left,right --ignore docs"
    "--summary --mode content"
)
failed=0
for options in "${cases[@]}"; do
    # shellcheck disable=SC2086 # the options are words
    set +e
    "$linux_cli" $options "$left" "$right" >"$work/linux.txt" 2>"$work/linux.err"
    linux_code=$?
    "$wine" "$build/foldmatch-cli.exe" $options "$wleft" "$wright" >"$work/windows.txt" 2>"$work/windows.err"
    windows_code=$?
    set -e
    # The paths (the second column, and the right side's spelling after the sixth) are all that differs:
    # Windows joins with a backslash.
    awk -F '\t' 'BEGIN { OFS = "\t" } NR > 1 && NF > 1 { gsub("/", "\\", $2); for (i = 7; i <= NF; i++) if ($i ~ /^right side: /) gsub("/", "\\", $i) } { print }' "$work/linux.txt" >"$work/expected.txt"
    if ! cmp -s "$work/expected.txt" "$work/windows.txt" || [[ $linux_code != "$windows_code" ]]; then
        echo "FAILED: foldmatch-cli $options: exit $linux_code on Linux, $windows_code on Windows" >&2
        diff "$work/expected.txt" "$work/windows.txt" >&2 || true
        cat "$work/windows.err" >&2
        failed=1
    else
        echo "same report ($(wc -l <"$work/windows.txt") lines, exit $windows_code): foldmatch-cli $options"
    fi
done
# The exit code of trouble, and an identical pair.
set +e
"$wine" "$build/foldmatch-cli.exe" "Z:\\no\\such\\folder" "$wright" >/dev/null 2>&1
missing_code=$?
"$wine" "$build/foldmatch-cli.exe" "$wleft\\docs\\.." "$wleft" >/dev/null 2>&1
same_code=$?
"$wine" "$build/foldmatch-cli.exe" "$wleft\\deep\\a\\b" "$wright\\deep\\a\\b" >/dev/null 2>&1
equal_code=$?
set -e
[[ $missing_code == 2 && $same_code == 2 && $equal_code == 0 ]] || {
    echo "FAILED: exit codes $missing_code (missing folder), $same_code (same folder), $equal_code (equal trees); expected 2, 2, 0" >&2
    failed=1
}
echo "Windows stage: $((SECONDS - started)) s"
exit $failed
