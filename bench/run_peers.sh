#!/usr/bin/env bash
# Times foldmatch-cli on one generated corpus against the floors and peers it is measured by: find for
# the metadata walk, rsync for the quick mode, diff -rq and a bare two-thread reader for the content
# mode. Prints the timings, the ratios next to their goals, and peak memory per compared item.
#
# Usage: bench/run_peers.sh [--build DIR] [--corpus DIR] [--files N] [--big] [--runs N] [--cold] [--million]
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME and printf must use '.' as the decimal point

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$script_dir")
build=$repo/build
files=100000
corpus=
big=0
runs=3
million=0
cold=0

usage() {
    cat <<EOF
Usage: $0 [--build DIR] [--corpus DIR] [--files N] [--big] [--runs N] [--cold] [--million]

  --build DIR    build folder holding foldmatch-cli, foldmatch-make-corpus and
                 foldmatch-bare-reader (default: $repo/build)
  --corpus DIR   corpus folder; generated there when missing
                 (default: /tmp/foldmatch-bench/corpus-N, -big added with --big)
  --files N      files per side when generating (default: 100000)
  --big          add a few files of tens of MiB when generating
  --runs N       timed runs per command after one warm-up run; the goals
                 are checked on the best run (default: 3)
  --cold         then time the quick mode, find and the floor probe with the
                 page cache dropped before each command (needs root: writes
                 /proc/sys/vm/drop_caches, which slows everything else on the
                 machine for a moment)
  --million      then compare 1,000,000 files a side in quick mode (sparse
                 files in /tmp/foldmatch-bench/corpus-1000000-sparse, written
                 when missing: about 2 GiB of inodes, no file data): peak memory
                 per compared item, and the time against this run's quick mode
EOF
}

while (($#)); do
    case $1 in
        --build) build=${2:?--build needs a folder}; shift 2 ;;
        --corpus) corpus=${2:?--corpus needs a folder}; shift 2 ;;
        --files) files=${2:?--files needs a number}; shift 2 ;;
        --big) big=1; shift ;;
        --runs) runs=${2:?--runs needs a number}; shift 2 ;;
        --million) million=1; shift ;;
        --cold) cold=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
    esac
done
[[ $files =~ ^[1-9][0-9]*$ ]] || { echo "--files takes a positive number" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a positive number" >&2; exit 2; }
if [[ -z $corpus ]]; then
    corpus=/tmp/foldmatch-bench/corpus-$files
    if ((big)); then corpus+=-big; fi
fi
# foldmatch-cli takes full paths only.
corpus=$(realpath -m -- "$corpus")

# Every tool comes from a Debian package; name the package rather than fail halfway through a run.
missing=()
need() { # command package
    command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}
need find findutils
need xargs findutils
need rsync rsync
need diff diffutils
need awk mawk
need sort coreutils
need realpath coreutils
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
    echo "Missing tools. Install them with: apt-get install -y $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
    exit 1
fi

cli=$build/foldmatch-cli
maker=$build/foldmatch-make-corpus
reader=$build/foldmatch-bare-reader
probe=$build/foldmatch-floor-probe
for program in "$cli" "$maker" "$reader" "$probe"; do
    if [[ ! -x $program ]]; then
        echo "$program not found. Build first:" >&2
        echo "  cmake -S $repo -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C $build" >&2
        exit 1
    fi
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [[ $build_type != Release ]]; then
    echo "warning: $build is a '${build_type:-unknown}' build; timings are meant for Release" >&2
fi

left=$corpus/left
right=$corpus/right
info=$corpus/corpus-info.txt
if [[ ! -f $info ]]; then
    if [[ -e $left || -e $right ]]; then
        echo "$corpus holds an unfinished corpus; remove it and run again" >&2
        exit 1
    fi
    echo "== generating the corpus in $corpus"
    gen=("$maker" --files "$files" --out "$corpus")
    if ((big)); then gen+=(--big); fi
    "${gen[@]}" >/dev/null
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== machine: $(nproc) cores, $(uname -sr), corpus on $(stat -f -c %T "$corpus"); build: $build (${build_type:-unknown})"
echo "== corpus"
cat "$info"

# Two passes: file data (cat) and metadata (the listing also brings every inode in), so that every
# timed run below reads from memory and the ratios compare work done, not disk seeks.
echo "== warming the cache"
find "$left" "$right" -type f -print0 | xargs -0 -r -P 2 -n 512 cat >/dev/null
entries=$(find "$left" "$right" -mindepth 1 | wc -l)

# Other work on the machine skews every ratio; say so next to the numbers rather than hide it.
load_note() {
    local load
    read -r load _ </proc/loadavg
    if awk -v l="$load" -v c="$(nproc)" 'BEGIN { exit !(l > c / 4) }'; then
        echo "warning: load average $load $1; other processes compete for the $(nproc) cores"
    else
        echo "load average $load $1"
    fi
}

# add_command LABEL OUT COMMAND...: one timed command; its standard output goes to OUT.
labels=()
outs=()
add_command() {
    local k=${#labels[@]}
    labels+=("$1")
    outs+=("$2")
    shift 2
    declare -g -a "cmd_$k"
    local -n cmd=cmd_$k
    cmd=("$@")
}

# run_once K: runs command K once under /usr/bin/time -v; sets `elapsed` and `cpu` (microseconds of
# wall time, and of user plus system time) and `kib` (peak RSS). Exit status 1 means "differences found" for foldmatch-cli and diff; above is a failure.
run_once() {
    local -n cmd=cmd_$1
    local rc=0 start end
    start=${EPOCHREALTIME/./}
    /usr/bin/time -v -o "$tmp/time" "${cmd[@]}" >"${outs[$1]}" 2>"$tmp/stderr" || rc=$?
    end=${EPOCHREALTIME/./}
    if ((rc > 1)); then
        echo "${labels[$1]} failed with exit status $rc:" >&2
        cat "$tmp/stderr" >&2
        exit 1
    fi
    elapsed=$((end - start))
    kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$tmp/time")
    cpu=$(awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { s += $2 } END { printf "%d", s * 1e6 }' "$tmp/time")
}

mkdir "$tmp/empty-left" "$tmp/empty-right"
add_command "foldmatch quick" "$tmp/quick.out" "$cli" --mode quick --summary "$left" "$right"
add_command "find (metadata floor)" /dev/null find "$left" "$right" -printf '%s %T@\n'
add_command "floor probe" /dev/null "$probe" "$left" "$right"
add_command "rsync -rn --delete -i" /dev/null rsync -rn --delete -i "$left/" "$right/"
add_command "foldmatch content" "$tmp/content.out" "$cli" --mode content --summary "$left" "$right"
add_command "diff -rq" /dev/null diff -rq "$left" "$right"
add_command "bare reader" "$tmp/bare.out" "$reader" "$left" "$right"
add_command "foldmatch empty pair" /dev/null "$cli" --summary "$tmp/empty-left" "$tmp/empty-right"

# Round-robin rather than one command at a time: a burst of outside load then hits every command alike,
# and the commands that read file data run back to back, so none finds the cache gone cold. Round 0 is
# an untimed warm-up.
declare -A median best rss times cpus cpu_median
load_note "before the timings"
for ((round = 0; round <= runs; round++)); do
    for k in "${!labels[@]}"; do
        run_once "$k"
        ((round == 0)) && continue
        label=${labels[$k]}
        times[$label]+="$elapsed "
        cpus[$label]+="$cpu "
        if ((kib > ${rss[$label]:-0})); then rss[$label]=$kib; fi
    done
done

# CPU time (user + system) is shown too: it does not depend on how many cores are free, so it tells
# work apart from parallelism when the machine is busy.
echo "== timings ($runs runs after one warm-up run: median and best wall time, median CPU time)"
for label in "${labels[@]}"; do
    sorted=$(printf '%s\n' ${times[$label]} | sort -n)
    median[$label]=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
    best[$label]=$(head -n 1 <<<"$sorted")
    cpu_median[$label]=$(printf '%s\n' ${cpus[$label]} | sort -n | sed -n "$(((runs + 1) / 2))p")
    awk -v label="$label" -v m="${median[$label]}" -v b="${best[$label]}" -v c="${cpu_median[$label]}" \
        -v k="${rss[$label]}" 'BEGIN {
        printf "%-22s median %8.3f s   best %8.3f s   CPU %8.3f s   peak RSS %8.1f MiB\n", label, m / 1e6, b / 1e6,
            c / 1e6, k / 1024
    }'
done
load_note "after the timings"

echo "== outputs"
for mode in quick content; do
    got=$(cat "$tmp/$mode.out")
    want=$(sed -n "s/^expected $mode: //p" "$info")
    if [[ $got == "$want" ]]; then verdict="as planted"; else verdict="NOT as planted (expected: $want)"; fi
    echo "foldmatch $mode: $got  -- $verdict"
done
echo "bare reader: $(cat "$tmp/bare.out")"

# ratio A B OP GOAL LABEL: A/B of the best wall times, checked against its goal. Outside load only ever
# adds time, so the best run is the one closest to an idle machine; the median and CPU-time ratios are
# shown for reference.
ratio() {
    awk -v a="${best[$1]}" -v b="${best[$2]}" -v ma="${median[$1]}" -v mb="${median[$2]}" \
        -v ca="${cpu_median[$1]}" -v cb="${cpu_median[$2]}" -v op="$3" -v goal="$4" -v label="$5" 'BEGIN {
        r = a / b
        met = (op == "<=") ? (r <= goal) : (r >= goal)
        printf "%-24s %6.2f   goal %s %4.2f   %-6s   (medians %.2f, CPU time %.2f)\n", label, r, op, goal,
            (met ? "met" : "MISSED"), ma / mb, (cb > 0 ? ca / cb : 0)
    }'
}

echo "== ratios (best wall times)"
ratio "foldmatch quick" "find (metadata floor)" "<=" 0.5 "quick / find"
ratio "foldmatch quick" "floor probe" "<=" 1.1 "quick / floor probe"
ratio "rsync -rn --delete -i" "foldmatch quick" ">=" 3 "rsync / quick"
ratio "diff -rq" "foldmatch content" ">=" 2.5 "diff -rq / content"
ratio "foldmatch content" "bare reader" "<=" 1.25 "content / bare reader"

echo "== memory (the goal, <= 100 bytes per compared item, holds at 1,000,000 items a side: see --million)"
# Compared items are what the summary counts: files, file-versus-folder items and one-sided folders.
items=$(awk '{ print $1 + $3 + $5 + $8 }' "$tmp/quick.out")
baseline=${rss[foldmatch empty pair]}
for mode in quick content; do
    awk -v kib="${rss[foldmatch $mode]}" -v base="$baseline" -v items="$items" -v entries="$entries" -v mode="$mode" 'BEGIN {
        bytes = kib * 1024
        per = bytes / items
        above = (kib - base) * 1024 / items
        printf "%-8s peak RSS %7.1f MiB: %6.1f bytes per compared item (%d items), %6.1f per entry (%d entries on both sides); above the %.1f MiB of an empty comparison: %6.1f bytes per item\n",
            mode, kib / 1024, per, items, bytes / entries, entries, base / 1024, above
    }'
done

# best_of LABEL: fills median, best and cpu_median of LABEL from its recorded runs.
best_of() {
    local sorted
    sorted=$(printf '%s\n' ${times[$1]} | sort -n)
    median[$1]=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
    best[$1]=$(head -n 1 <<<"$sorted")
    cpu_median[$1]=$(printf '%s\n' ${cpus[$1]} | sort -n | sed -n "$(((runs + 1) / 2))p")
    awk -v label="$1" -v m="${median[$1]}" -v b="${best[$1]}" -v c="${cpu_median[$1]}" -v k="${rss[$1]}" 'BEGIN {
        printf "%-22s median %8.3f s   best %8.3f s   CPU %8.3f s   peak RSS %8.1f MiB\n", label, m / 1e6, b / 1e6, c / 1e6, k / 1024
    }'
}

if ((cold)); then
    # What users wait for most: the first comparison of trees that are not in memory. The cache is
    # dropped before every command, so each reads every folder and inode from the disk.
    if [[ ! -w /proc/sys/vm/drop_caches ]]; then
        echo "--cold needs root (to write /proc/sys/vm/drop_caches); skipped" >&2
    else
        first_cold=${#labels[@]}
        add_command "foldmatch quick cold" /dev/null "$cli" --mode quick --summary "$left" "$right"
        add_command "find cold" /dev/null find "$left" "$right" -printf '%s %T@\n'
        add_command "floor probe cold" /dev/null "$probe" "$left" "$right"
        echo "== cold cache ($runs runs each, the page cache dropped before every command)"
        load_note "before the cold timings"
        for ((round = 1; round <= runs; round++)); do
            for ((k = first_cold; k < ${#labels[@]}; k++)); do
                sync
                echo 3 >/proc/sys/vm/drop_caches
                run_once "$k"
                label=${labels[$k]}
                times[$label]+="$elapsed "
                cpus[$label]+="$cpu "
                if ((kib > ${rss[$label]:-0})); then rss[$label]=$kib; fi
            done
        done
        load_note "after the cold timings"
        for ((k = first_cold; k < ${#labels[@]}; k++)); do best_of "${labels[$k]}"; done
        ratio "foldmatch quick cold" "find cold" "<=" 0.8 "quick / find, cold"
        ratio "foldmatch quick cold" "floor probe cold" "<=" 1.1 "quick / floor probe, cold"
    fi
fi

((million)) || exit 0

# A million files a side: the memory goal's size, and the time against this run's quick mode, which
# must grow no faster than the items (1M within 11 x the 100k time).
big_corpus=/tmp/foldmatch-bench/corpus-1000000-sparse
if [[ ! -f $big_corpus/corpus-info.txt ]]; then
    if [[ -e $big_corpus/left || -e $big_corpus/right ]]; then
        echo "$big_corpus holds an unfinished corpus; remove it and run again" >&2
        exit 1
    fi
    echo "== generating the sparse 1,000,000-file corpus in $big_corpus"
    "$maker" --sparse --files 1000000 --out "$big_corpus" >/dev/null
fi
echo "== 1,000,000 files a side (sparse)"
cat "$big_corpus/corpus-info.txt"
find "$big_corpus/left" "$big_corpus/right" -mindepth 1 >/dev/null # brings every inode in
add_command "foldmatch quick 1M" "$tmp/quick-1m.out" "$cli" --mode quick --summary "$big_corpus/left" "$big_corpus/right"
k=$((${#labels[@]} - 1))
label=${labels[$k]}
load_note "before the 1M timings"
for ((round = 0; round <= runs; round++)); do
    run_once "$k"
    ((round == 0)) && continue
    times[$label]+="$elapsed "
    cpus[$label]+="$cpu "
    if ((kib > ${rss[$label]:-0})); then rss[$label]=$kib; fi
done
load_note "after the 1M timings"
best_of "$label"
got=$(cat "$tmp/quick-1m.out")
want=$(sed -n "s/^expected quick: //p" "$big_corpus/corpus-info.txt")
if [[ $got == "$want" ]]; then verdict="as planted"; else verdict="NOT as planted (expected: $want)"; fi
echo "foldmatch quick 1M: $got  -- $verdict"
big_items=$(awk '{ print $1 + $3 + $5 + $8 }' "$tmp/quick-1m.out")
awk -v kib="${rss[$label]}" -v items="$big_items" 'BEGIN {
    per = kib * 1024 / items
    printf "memory 1M: peak RSS %.1f MiB: %.1f bytes per compared item (%d items)   goal <= 100   %s\n", kib / 1024, per, items,
        (per <= 100 ? "met" : "MISSED")
}'
if ((files == 100000)); then
    ratio "$label" "foldmatch quick" "<=" 11 "quick 1M / quick 100k"
else
    echo "quick 1M / quick 100k: not judged (this run's corpus has $files files a side, not 100000)"
fi
