#!/usr/bin/env bash
# The Windows build's speed under Wine next to the Linux build's, on one generated tree (a record, not a
# goal: Wine adds its own cost). Times foldmatch-cli in quick and content mode on both builds (best of
# several runs after a warm-up), Wine's start-up alone (foldmatch-cli.exe --version), and prints the
# ratios with and without that start-up.
#
# Usage: bench/run_windows.sh --linux DIR --windows DIR [--scale N] [--runs N]
#   --linux DIR    build folder holding the Linux foldmatch-cli (Release)
#   --windows DIR  folder holding foldmatch-cli.exe and its Wine prefix (tools/build_windows.sh,
#                  tools/test_windows.sh)
#   --scale N      folders of 20 files each in the generated tree (default 2000: 40,000 files a side)
set -euo pipefail
export LC_ALL=C
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux= windows= scale=2000 runs=3
while (($#)); do
    case $1 in
    --linux) linux=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
[[ -x $linux/foldmatch-cli && -f $windows/foldmatch-cli.exe ]] || { echo "usage: $0 --linux DIR --windows DIR" >&2; exit 2; }
windows=$(cd "$windows" && pwd)
wine=/usr/lib/wine/wine64
export WINEPREFIX=$windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC
[[ -d $WINEPREFIX ]] || "$wine" wineboot --init >/dev/null 2>&1

tree=/tmp/foldmatch-bench/windows-$scale
if [[ ! -d $tree/left ]]; then
    echo "writing the tree ($scale folders of 20 files a side) under $tree"
    python3 "$repo/tests/windows/make_tree.py" "$tree" "$scale"
fi
left=$tree/left right=$tree/right
wleft="Z:${left//\//\\}" wright="Z:${right//\//\\}"

# Best wall time of `runs` runs after one warm-up, in seconds.
best() {
    local best_ms= start end ms
    "$@" >/dev/null 2>&1 || true
    for ((i = 0; i < runs; i++)); do
        start=${EPOCHREALTIME/./}
        "$@" >/dev/null 2>&1 || true
        end=${EPOCHREALTIME/./}
        ms=$(((end - start) / 1000))
        [[ -z $best_ms || $ms -lt $best_ms ]] && best_ms=$ms
    done
    echo "$best_ms"
}

startup=$(best "$wine" "$windows/foldmatch-cli.exe" --version)
printf '%-28s %8s ms\n' "Wine start-up (--version)" "$startup"
for mode in quick content; do
    l=$(best "$linux/foldmatch-cli" --summary --mode $mode "$left" "$right")
    w=$(best "$wine" "$windows/foldmatch-cli.exe" --summary --mode $mode "$wleft" "$wright")
    net=$((w - startup))
    printf '%-28s %8s ms\n' "Linux $mode" "$l" "Windows under Wine $mode" "$w"
    awk -v l="$l" -v w="$w" -v n="$net" -v m="$mode" 'BEGIN {
        printf "%-28s %8.2f (%.2f without the start-up)\n", "ratio " m, w / l, n / l }'
done
