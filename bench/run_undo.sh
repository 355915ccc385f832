#!/usr/bin/env bash
# Times `foldmatch-cli --undo` of a mirror synchronization next to the synchronization itself, on a tree of
# FILES files in folders of 100: the left side holds them all, the right side an older version of half of
# them and 10% more that only it has. So the sync makes half the files, replaces the other half (the old
# ones going to the Trash) and moves the right's extras to the Trash; the undo takes all of it back. Each
# run starts from a fresh copy of the trees, and checks that the undo gave back the right tree exactly
# (names, types, sizes, file times and contents). Prints best and median seconds of each and the ratio of the
# medians. The Trash and the journal of the runs are folders of their own under the work folder.
#
# Usage: bench/run_undo.sh [--build DIR] [--dir DIR] [--runs N] [--files N]
set -euo pipefail
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$script_dir")
build=$repo/build
work=/tmp/foldmatch-bench/undo
runs=3
files=10000

while (($#)); do
    case $1 in
        --build) build=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --files) files=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

cli=$build/foldmatch-cli
[[ -x $cli ]] || { echo "build $cli first: ninja -C $build foldmatch-cli" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work/template"
trap 'rm -rf "$work"' EXIT

python3 - "$work/template" "$files" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    folder = f"d{i // 100:04}"
    for side in ("L", "R") if i % 2 == 0 else ("L",):
        os.makedirs(os.path.join(root, side, folder), exist_ok=True)
        body = (f"{side} {i}\n" * (40 + i % 50)).encode()
        path = os.path.join(root, side, folder, f"f{i:06}.txt")
        with open(path, "wb") as f:
            f.write(body)
        if side == "R":
            os.utime(path, (1_600_000_000, 1_600_000_000))
for i in range(n // 10):
    folder = os.path.join(root, "R", f"extra{i // 100:03}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"x{i:06}.txt"), "wb") as f:
        f.write(b"only right\n" * 20)
PY

# Everything that makes a tree what it is, in one line per entry: a folder's time is left out, as any
# change inside it, the undo's too, sets it.
digest() {
    (cd "$1" && find . -type d -printf '%y %p\n' | sort && find . ! -type d -printf '%y %s %T@ %p\n' | sort \
        && find . -type f -print0 | sort -z | xargs -0 md5sum) | md5sum
}

load=$(cut -d' ' -f1 /proc/loadavg)
echo "machine: $(nproc) cores, load $load; folder $(df --output=fstype "$work" | tail -1) at $work; $files files, $((files / 10)) extra on the right"

stats() { sort -g | awk '{a[NR]=$1} END {printf "%.3f %.3f\n", a[1], a[int((NR+1)/2)]}'; }
seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc; }

sync_times=() undo_times=()
for ((i = 0; i < runs; i++)); do
    run=$work/run$i
    cp -a "$work/template" "$run"
    mkdir -p "$run/data" "$run/state"
    export XDG_DATA_HOME=$run/data XDG_STATE_HOME=$run/state LOCALAPPDATA=
    before=$(digest "$run/R")
    sync
    sync_times+=("$(seconds "$cli" --sync left-to-right --mirror "$run/L" "$run/R")")
    sync
    undo_times+=("$(seconds "$cli" --undo)")
    after=$(digest "$run/R")
    [[ $before == "$after" ]] || { echo "run $i: the undo did not give back the right tree" >&2; exit 1; }
    rm -rf "$run"
done
read -r sync_best sync_median < <(printf '%s\n' "${sync_times[@]}" | stats)
read -r undo_best undo_median < <(printf '%s\n' "${undo_times[@]}" | stats)
printf 'sync --mirror           best %s s  median %s s\n' "$sync_best" "$sync_median"
printf 'undo of it              best %s s  median %s s  ratio %.2f\n' "$undo_best" "$undo_median" "$(echo "$undo_median / $sync_median" | bc -l)"
