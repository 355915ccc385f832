#!/usr/bin/env bash
# Times a synchronization of 10,000 changed small files (`foldmatch-cli --sync left-to-right`: the
# comparison, the plan and the run, replaced files going to the trash) next to `rsync -a` of the same
# change set, alternating runs, each on a fresh copy of the target and after a sync; then the sync
# command's dry run on a 100,000-item comparison (foldmatch-sync-bench plan). Prints best and median
# seconds and the ratio; the goals are at most 1.2 times rsync, and the plan within 100 ms.
# The trash of the run is a folder of its own ($XDG_DATA_HOME under the work folder), emptied between
# runs (not timed) and removed at the end with everything else. rsync is installed with apt when missing.
#
# Usage: bench/run_sync.sh [--build DIR] [--dir DIR] [--runs N] [--files N]
set -euo pipefail
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$script_dir")
build=$repo/build
work=/tmp/foldmatch-bench/sync
runs=5
files=10000

while (($#)); do
    case $1 in
        --build) build=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --files) files=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

cli=$build/foldmatch-cli
bench=$build/foldmatch-sync-bench
[[ -x $cli && -x $bench ]] || { echo "build them first: ninja -C $build foldmatch-cli foldmatch-sync-bench" >&2; exit 2; }
if ! command -v rsync > /dev/null; then
    apt-get install -y rsync > /dev/null || { apt-get update > /dev/null && apt-get install -y rsync > /dev/null; }
fi
command -v bc > /dev/null || { echo "bc is needed" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work/data"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data LOCALAPPDATA=$work/log

# The source: $files files of 1 to 4 KiB of random data in 100 folders. The target holds the same names
# with other contents, a day older: every file is changed.
python3 - "$work" "$files" <<'PY'
import os, random, sys
work, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(23)
old = 1_700_000_000
for side, stamp in (("L", old + 86_400), ("R0", old)):
    for i in range(files):
        folder = f"{work}/{side}/d{i % 100:02d}"
        os.makedirs(folder, exist_ok=True)
        path = f"{folder}/f{i:05d}.bin"
        with open(path, "wb") as f:
            f.write(rng.randbytes(rng.randint(1024, 4096)))
        os.utime(path, (stamp, stamp))
PY

load=$(cut -d' ' -f1 /proc/loadavg)
echo "machine: $(nproc) cores, load $load; folder $(df --output=fstype "$work" | tail -1) at $work; $files changed files"

stats() { sort -g | awk '{a[NR]=$1} END {printf "%.3f %.3f\n", a[1], a[int((NR+1)/2)]}'; }
fresh_target() {
    rm -rf "$work/R" "$work/data/Trash"
    cp -a "$work/R0" "$work/R"
    sync
}
seconds() { local start=$1 end; end=$(date +%s.%N); echo "$end - $start" | bc; }

rsync_times=() fm_times=()
for ((i = 0; i < runs; i++)); do
    fresh_target
    start=$(date +%s.%N)
    rsync -a "$work/L/" "$work/R/"
    rsync_times+=("$(seconds "$start")")

    fresh_target
    start=$(date +%s.%N)
    status=0
    "$cli" --sync left-to-right "$work/L" "$work/R" > "$work/plan.txt" || status=$?
    fm_times+=("$(seconds "$start")")
    if ((status != 0)); then
        echo "foldmatch-cli --sync exited with $status" >&2
        tail -3 "$work/plan.txt" >&2
        exit 1
    fi
    # Checked outside the timing: the target now matches, and what it replaced is in the trash.
    diff -r "$work/L" "$work/R" > /dev/null || { echo "the target does not match the source" >&2; exit 1; }
    trashed=$(find "$work/data/Trash/files" -type f | wc -l)
    ((trashed == files)) || { echo "$trashed of $files replaced files in the trash" >&2; exit 1; }
done

read -r rs_best rs_median < <(printf '%s\n' "${rsync_times[@]}" | stats)
read -r fm_best fm_median < <(printf '%s\n' "${fm_times[@]}" | stats)
printf 'rsync -a                      best %.3f s  median %.3f s\n' "$rs_best" "$rs_median"
printf 'foldmatch-cli --sync          best %.3f s  median %.3f s\n' "$fm_best" "$fm_median"
printf 'ratio (median)                %.2f (goal: at most 1.2)\n' "$(echo "$fm_median / $rs_median" | bc -l)"
printf 'ratio (best)                  %.2f\n' "$(echo "$fm_best / $rs_best" | bc -l)"

"$bench" plan --runs 9
