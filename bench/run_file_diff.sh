#!/usr/bin/env bash
# Times file_diff of two releases of one large file of an npm package next to GNU diff of the same pair,
# alternating runs in one run of this script: the diff process, file_diff in a fresh process (reading,
# diffing and writing the JSON; what a first call pays), and file_diff called again in a process that
# already ran it once (the command in the running program). Prints best and median seconds and the
# ratios to GNU diff; the goal is a median of file_diff at most GNU diff's. Then checks the diff's
# quality on the pair: its changed lines against GNU diff's (at most 1.1 times), and that its hunks turn
# the older file into the newer one, line for line.
# The packages come from the npm registry (`npm pack`) once and are kept under BUILD/file-diff-cache.
#
# Usage: bench/run_file_diff.sh [--build DIR] [--runs N] [--package NAME] [--from VER] [--to VER] [--file PATH]
#        (by default typescript 5.3.3 against 5.4.5, package/lib/typescript.js: two files of 9 MB)
set -euo pipefail
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$script_dir")
build=$repo/build
runs=7
package=typescript
from=5.3.3
to=5.4.5
file=package/lib/typescript.js

while (($#)); do
    case $1 in
        --build) build=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --package) package=${2:?}; shift 2 ;;
        --from) from=${2:?}; shift 2 ;;
        --to) to=${2:?}; shift 2 ;;
        --file) file=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

bench=$build/foldmatch-file-diff-bench
[[ -x $bench ]] || { echo "build $bench first: ninja -C $build foldmatch-file-diff-bench" >&2; exit 2; }
for tool in npm diff python3 bc; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: npm, diffutils, python3, bc)" >&2; exit 2; }
done

cache=$build/file-diff-cache
fetch() {
    local version=$1 folder=$cache/$package-$1
    if [[ ! -f $folder/$file ]]; then
        mkdir -p "$folder"
        local tarball
        tarball=$(cd "$folder" && npm pack "$package@$version" --silent | tail -1)
        tar -xzf "$folder/$tarball" -C "$folder"
        rm -f "$folder/$tarball"
    fi
    [[ -f $folder/$file ]] || { echo "$package@$version has no $file" >&2; exit 1; }
    echo "$folder/$file"
}
left=$(fetch "$from")
right=$(fetch "$to")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

read -r load _ </proc/loadavg
echo "machine: $(nproc) cores, load $load"
echo "$package $from against $to, $file: $(stat -c %s "$left") and $(stat -c %s "$right") bytes"
if awk -v l="$load" -v c="$(nproc)" 'BEGIN { exit !(l > c / 4) }'; then
    echo "warning: load average $load; other processes compete for the $(nproc) cores, so compare only figures of this run"
fi
cat "$left" "$right" >/dev/null # both in the page cache for every contender

stats() { sort -g | awk '{a[NR]=$1} END {printf "%.3f %.3f\n", a[1], a[int((NR+1)/2)]}'; }
diff_times=() fresh_times=() warm_times=()
for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME
    diff "$left" "$right" >/dev/null || [[ $? -eq 1 ]]
    t1=$EPOCHREALTIME
    "$bench" "$left" "$right" >/dev/null
    t2=$EPOCHREALTIME
    diff_times+=("$(echo "$t1 - $t0" | bc -l)")
    fresh_times+=("$(echo "$t2 - $t1" | bc -l)")
    # The second of two calls in one process; the first is thrown away.
    warm_times+=("$("$bench" "$left" "$right" --runs 2 2>&1 >/dev/null | tail -1)")
done
read -r diff_best diff_median < <(printf '%s\n' "${diff_times[@]}" | stats)
read -r fresh_best fresh_median < <(printf '%s\n' "${fresh_times[@]}" | stats)
read -r warm_best warm_median < <(printf '%s\n' "${warm_times[@]}" | stats)
ratio() { echo "scale=2; $1 / $2" | bc -l; }
printf 'GNU diff                        best %6.3f s  median %6.3f s\n' "$diff_best" "$diff_median"
printf 'file_diff, fresh process        best %6.3f s  median %6.3f s  (x%s of diff by median)\n' \
    "$fresh_best" "$fresh_median" "$(ratio "$fresh_median" "$diff_median")"
printf 'file_diff, in a running process best %6.3f s  median %6.3f s  (x%s of diff by median; goal at most x1)\n' \
    "$warm_best" "$warm_median" "$(ratio "$warm_median" "$diff_median")"

ours=$("$bench" "$left" "$right" --count)
theirs=$(diff "$left" "$right" | grep -c '^[<>]' || true)
printf 'changed lines: file_diff %s, GNU diff %s (x%s; goal at most x1.1)\n' "$ours" "$theirs" "$(ratio "$ours" "$theirs")"

# The hunks at the default context, applied to the older file's lines, must give the newer file's.
"$bench" "$left" "$right" >"$work/diff.json"
python3 - "$left" "$right" "$work/diff.json" <<'PY'
import json, re, sys
def lines(path):
    # Lines end at LF, CR LF or a lone CR, as file_diff reads them (str.splitlines knows more ends).
    parts = re.split(r"\r\n|\r|\n", open(path, encoding="utf-8", newline="").read())
    return parts[:-1] if parts and parts[-1] == "" else parts
left, right = lines(sys.argv[1]), lines(sys.argv[2])
diff = json.load(open(sys.argv[3], encoding="utf-8"))
out, at = [], 0
for h in diff["hunks"]:
    first = h["leftStart"] if h["leftCount"] == 0 else h["leftStart"] - 1
    out += left[at:first]
    at = first
    for line in h["lines"]:
        if line["kind"] != "right":
            assert left[at] == line["text"], f"left line {at + 1} differs from the hunk's"
            at += 1
        if line["kind"] != "left":
            out.append(line["text"])
out += left[at:]
ok = out == right
print(f"rebuild: {len(diff['hunks'])} hunks turn the older file into the newer one: {'yes' if ok else 'NO'}")
sys.exit(0 if ok else 1)
PY
