#!/usr/bin/env bash
# Times a permanent delete_items of one folder of 60,000 empty files next to `rm -rf` of the same folder,
# alternating runs, each after a sync; then a trash delete of 100,000 selected files with the share of it
# that checks each item against the comparison (the time without the check is the rest); then the stop: the milliseconds from cancel_action to the end of
# the worker, inside that one folder (permanent) and between 60,000 selected files (trash). Prints best
# and median seconds and the ratio. The trash of the run is a folder of its own ($XDG_DATA_HOME under the
# work folder), removed at the end with everything else.
#
# Usage: bench/run_delete.sh [--build DIR] [--dir DIR] [--runs N] [--files N]
set -euo pipefail
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$script_dir")
build=$repo/build
work=/tmp/foldmatch-bench/delete
runs=5
files=60000

while (($#)); do
    case $1 in
        --build) build=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --files) files=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

bench=$build/foldmatch-delete-bench
[[ -x $bench ]] || { echo "build $bench first: ninja -C $build foldmatch-delete-bench" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work/data"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data LOCALAPPDATA=$work/log

load=$(cut -d' ' -f1 /proc/loadavg)
echo "machine: $(nproc) cores, load $load; folder $(df --output=fstype "$work" | tail -1) at $work; $files files"

stats() { sort -g | awk '{a[NR]=$1} END {printf "%.3f %.3f\n", a[1], a[int((NR+1)/2)]}'; }

rm_times=() call_times=() worker_times=() folder_check_times=()
for ((i = 0; i < runs; i++)); do
    "$bench" make "$work/rm/big" "$files"
    sync
    start=$(date +%s.%N)
    rm -rf "$work/rm/big"
    end=$(date +%s.%N)
    rm_times+=("$(echo "$end - $start" | bc)")
    read -r folder_check call worker < <("$bench" delete "$work/fm" "$files")
    folder_check_times+=("$folder_check")
    call_times+=("$call")
    worker_times+=("$worker")
done
read -r rm_best rm_median < <(printf '%s\n' "${rm_times[@]}" | stats)
read -r call_best call_median < <(printf '%s\n' "${call_times[@]}" | stats)
read -r worker_best worker_median < <(printf '%s\n' "${worker_times[@]}" | stats)
printf 'rm -rf                       best %s s  median %s s\n' "$rm_best" "$rm_median"
printf 'delete_items (whole call)    best %s s  median %s s  ratio %.2f\n' "$call_best" "$call_median" "$(echo "$call_median / $rm_median" | bc -l)"
printf 'delete_items (to worker end) best %s s  median %s s  ratio %.2f\n' "$worker_best" "$worker_median" "$(echo "$worker_median / $rm_median" | bc -l)"
read -r fc_best fc_median < <(printf '%s\n' "${folder_check_times[@]}" | stats)
printf '  its check alone              best %s s  median %s s\n' "$fc_best" "$fc_median"

# The trash delete of many selected files, and the share of it that checks each item against the comparison.
trash_files=$((files * 5 / 3))
check_times=() trash_times=()
for ((i = 0; i < runs; i++)); do
    read -r check call worker < <("$bench" trash "$work/trash" "$trash_files")
    check_times+=("$check")
    trash_times+=("$worker")
    rm -rf "$work/data/Trash"
done
read -r check_best check_median < <(printf '%s\n' "${check_times[@]}" | stats)
read -r trash_best trash_median < <(printf '%s\n' "${trash_times[@]}" | stats)
printf 'trash delete of %s files       best %s s  median %s s\n' "$trash_files" "$trash_best" "$trash_median"
printf '  of which the check alone     best %s s  median %s s  with/without %.2f\n' "$check_best" "$check_median" \
    "$(echo "$trash_median / ($trash_median - $check_median)" | bc -l)"

for kind in permanent trash; do
    stops=()
    for ((i = 0; i < runs; i++)); do
        stops+=("$("$bench" stop "$work/stop" "$files" "$kind")")
        rm -rf "$work/data/Trash"
    done
    read -r best median < <(printf '%s\n' "${stops[@]}" | stats)
    worst=$(printf '%s\n' "${stops[@]}" | sort -g | tail -1)
    printf 'stop (%s)%*s best %s ms  median %s ms  worst %s ms\n' "$kind" $((12 - ${#kind})) '' "$best" "$median" "$worst"
done
