#!/usr/bin/env bash
# Times the content check after a quick comparison against the quick comparison alone and a content
# comparison, on a generated pair of trees shaped like unpacked npm packages: every file dated 1985-10-26,
# and a share of the right side's files edited without changing their size. Runs `foldmatch-cli --summary`
# in each way, alternating, with a warm page cache (the first, cold round is left out), and prints best and
# median seconds and each way's summary: quick misses the edits, quick --verify and content mode agree.
# In the window the check starts only once the quick result is shown, so the quick column is also the time
# to the first result there; quick --verify minus quick is what the check adds in the background.
#
# Usage: bench/run_verify.sh [--build DIR] [--dir DIR] [--runs N] [--files N] [--edited PERCENT]
set -euo pipefail
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$script_dir")
build=$repo/build
work=/tmp/foldmatch-bench/verify
runs=5
files=20000
edited=1

while (($#)); do
    case $1 in
        --build) build=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --files) files=${2:?}; shift 2 ;;
        --edited) edited=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

cli=$build/foldmatch-cli
[[ -x $cli ]] || { echo "build it first: ninja -C $build foldmatch-cli" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA=$work/log

# $files files of 200 B to 64 KiB in folders of 50, both sides equal, then $edited percent of the right
# side's files get one byte changed in place; every file and folder dated 1985-10-26 00:00:00 UTC.
python3 - "$work" "$files" "$edited" <<'PY'
import os, random, sys
work, files, edited = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rng = random.Random(1985)
stamp = 499_132_800
paths = []
for i in range(files):
    rel = f"pkg{i // 2500:02d}/lib{(i // 50) % 50:02d}/f{i:06d}.js"
    data = rng.randbytes(rng.choice((200, 1500, 8000, 64000)))
    for side in ("L", "R"):
        path = f"{work}/{side}/{rel}"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    paths.append(rel)
changed = rng.sample(paths, int(files * edited / 100))
for rel in changed:
    with open(f"{work}/R/{rel}", "r+b") as f:
        f.seek(rng.randrange(os.path.getsize(f"{work}/R/{rel}")))
        byte = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([byte[0] ^ 0xFF]))
for side in ("L", "R"):
    for root, dirs, names in os.walk(f"{work}/{side}", topdown=False):
        for name in names + dirs:
            os.utime(os.path.join(root, name), (stamp, stamp))
print(f"{files} file pairs, {len(changed)} edited keeping size and time")
PY

declare -A times
declare -A summaries
ways=("quick" "quick --verify" "content")
run_way() {
    case $1 in
        "quick") "$cli" --summary "$work/L" "$work/R" ;;
        "quick --verify") "$cli" --summary --verify "$work/L" "$work/R" ;;
        "content") "$cli" --summary --mode content "$work/L" "$work/R" ;;
    esac
}
for way in "${ways[@]}"; do run_way "$way" > /dev/null 2>&1 || true; done # warm the cache
for ((i = 0; i < runs; i++)); do
    for way in "${ways[@]}"; do
        start=$(date +%s.%N)
        summaries[$way]=$(run_way "$way" 2> /dev/null || true)
        end=$(date +%s.%N)
        times[$way]+="$(echo "$end - $start" | bc) "
    done
done

stats() { tr ' ' '\n' <<< "$1" | sed '/^$/d' | sort -g | awk '{a[NR]=$1} END {printf "best %.3f s  median %.3f s", a[1], a[int((NR + 1) / 2)]}'; }
for way in "${ways[@]}"; do
    printf '%-16s %s   %s\n' "$way" "$(stats "${times[$way]}")" "${summaries[$way]}"
done
