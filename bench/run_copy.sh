#!/usr/bin/env bash
# Times copy_across next to `cp -a` of the same source, in one run: 10,000 small files (1 to 4 KiB of
# random data in 100 folders), one 1 GiB file of random data, then a sparse file (2 GiB long, 4 MiB of
# data in four places; its copy should take a small fraction of a dense copy of that size). Then the
# stop: how soon copyItems returns after a stop request, inside the 1 GiB file and inside the tree of
# small files. Each copy lands in an empty folder;
# runs of the two alternate so that both meet the same machine load, each after a sync. Prints best and median seconds and
# the ratio. The data is generated under the work folder and removed at the end.
#
# Usage: bench/run_copy.sh [--build DIR] [--dir DIR] [--runs N] [--big-mib N]
set -euo pipefail
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$script_dir")
build=$repo/build
work=/tmp/foldmatch-bench/copy
runs=5
big_mib=1024

while (($#)); do
    case $1 in
        --build) build=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --big-mib) big_mib=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

bench=$build/foldmatch-copy-bench
[[ -x $bench ]] || { echo "build $bench first: ninja -C $build foldmatch-copy-bench" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

load=$(cut -d' ' -f1 /proc/loadavg)
echo "machine: $(nproc) cores, load $load; folder $(df --output=fstype "$work" | tail -1) at $work"

make_small() {
    python3 - "$1" <<'PY'
import os, sys
base = sys.argv[1]
for d in range(100):
    os.makedirs(f"{base}/d{d:03}", exist_ok=True)
    for f in range(100):
        with open(f"{base}/d{d:03}/f{f:03}.bin", "wb") as out:
            out.write(os.urandom(1024 + (d * 100 + f) % 3072))
PY
}

# Best and median of a list of seconds.
stats() { sort -g | awk '{a[NR]=$1} END {printf "%.3f %.3f\n", a[1], a[int((NR+1)/2)]}'; }

compare_case() {
    local name=$1 left=$2
    local cp_times=() fm_times=() copy_times=() refresh_times=()
    cat "$left"/* >/dev/null 2>&1 || find "$left" -type f -exec cat {} + >/dev/null
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/cp"
        mkdir -p "$work/cp"
        sync # neither copy pays for the other's write-back
        local t0=$EPOCHREALTIME
        cp -a "$left"/. "$work/cp/"
        local t1=$EPOCHREALTIME
        cp_times+=("$(echo "$t1 - $t0" | bc -l)")
        rm -rf "$work/cp"
        sync
        read -r total refresh < <("$bench" "$left" "$work/fm" 1)
        fm_times+=("$total")
        refresh_times+=("$refresh")
        copy_times+=("$(echo "$total - $refresh" | bc -l)")
        rm -rf "$work/fm"
    done
    read -r cp_best cp_median < <(printf '%s\n' "${cp_times[@]}" | stats)
    read -r fm_best fm_median < <(printf '%s\n' "${fm_times[@]}" | stats)
    read -r copy_best copy_median < <(printf '%s\n' "${copy_times[@]}" | stats)
    read -r refresh_best refresh_median < <(printf '%s\n' "${refresh_times[@]}" | stats)
    printf '%s\n  cp -a                      best %7.3f s  median %7.3f s\n' "$name" "$cp_best" "$cp_median"
    printf '  copy_across (whole call)   best %7.3f s  median %7.3f s  ratio to cp -a %.2f\n' "$fm_best" "$fm_median" \
        "$(echo "$fm_best / $cp_best" | bc -l)"
    printf '    without its refresh      best %7.3f s  median %7.3f s  ratio to cp -a %.2f\n' "$copy_best" "$copy_median" \
        "$(echo "$copy_best / $cp_best" | bc -l)"
    printf '    the refresh alone        best %7.3f s  median %7.3f s\n' "$refresh_best" "$refresh_median"
}

make_small "$work/small/data"
compare_case "10,000 small files" "$work/small"
rm -rf "$work/small"

mkdir -p "$work/big"
head -c $((big_mib << 20)) /dev/urandom >"$work/big/big.bin"
compare_case "one ${big_mib} MiB file" "$work/big"
cp_big_best=$cp_best

sparse_mib=2048
mkdir -p "$work/sparse"
truncate -s $((sparse_mib << 20)) "$work/sparse/sparse.bin"
for at in 0 512 1024 2040; do
    head -c $((1 << 20)) /dev/urandom | dd of="$work/sparse/sparse.bin" bs=1M seek=$at conv=notrunc status=none
done
compare_case "one sparse ${sparse_mib} MiB file (4 MiB of data)" "$work/sparse"
"$bench" "$work/sparse" "$work/fm" 1 >/dev/null
echo "  allocated after the copy: $(du -k "$work/fm/sparse.bin" | cut -f1) KiB (source $(du -k "$work/sparse/sparse.bin" | cut -f1) KiB)"
rm -rf "$work/fm"
printf '  sparse copy against the dense %s MiB copy by cp -a: %.3f\n' "$big_mib" "$(echo "$copy_best / $cp_big_best" | bc -l)"
rm -rf "$work/sparse"

# The stop: requested 150 ms into the copy; the milliseconds until copyItems returned.
stop_case() {
    local name=$1 left=$2
    read -r best median < <("$bench" --stop "$left" "$work/stop" "$runs" 150 | cut -d' ' -f1 | stats)
    printf '%s\n  stop latency               best %7.3f ms median %7.3f ms\n' "$name" "$best" "$median"
}
mkdir -p "$work/bigstop"
head -c $((big_mib << 20)) /dev/urandom >"$work/bigstop/big.bin"
stop_case "stop inside one ${big_mib} MiB file" "$work/bigstop"
rm -rf "$work/bigstop"
mkdir -p "$work/manystop"
for part in 0 1 2 3 4; do make_small "$work/manystop/p$part"; done
stop_case "stop inside a tree of 50,000 small files" "$work/manystop"
rm -rf "$work/manystop"

echo "copy_across counts, copies, then compares the destination again; the refresh is timed alone right after"
echo "the same copy, and subtracted. A ratio below 1 is faster than cp -a."
