#!/usr/bin/env bash
# The bash completions of data/completion, driven as bash drives them: a table of command lines and the
# words each must offer, in a scratch folder of known folders and files. Given the programs, every option
# their --help lists must be offered after "-" too, so a new option cannot be left out of the completion.
# Usage: tests/package/completion_test.sh [FOLDMATCH_CLI [FOLDMATCH]]
set -uo pipefail
completions=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../data/completion")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "completion_test: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$scratch/alpha" "$scratch/alps dir" "$scratch/beta"
touch "$scratch/afile" "$scratch/alpha.txt"
cd "$scratch" || exit 1

# What the completion of PROGRAM offers for the command line WORDS (its last word being completed), sorted,
# one a line. Each run has a bash of its own, so no completion sees another's functions.
offered() {
    local program=$1
    shift
    bash -c '
        source "$1/$2"
        function=$(complete -p "$2" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMPREPLY=()
        "$function" 2>/dev/null
        printf "%s\n" "${COMPREPLY[@]}"
    ' completion "$completions" "$program" "$program" "$@" | sed '/^$/d' | LC_ALL=C sort
}

# program | the command line after the program's name, words apart by spaces | what is offered, "," apart
cases=(
    "foldmatch|--|--automation,--help,--recent,--version"
    "foldmatch|--r|--recent"
    "foldmatch|--recent a|"
    "foldmatch|--v|--version"
    "foldmatch|al|alpha,alps dir"
    "foldmatch|alpha b|beta"
    "foldmatch|--automation alpha a|alpha,alps dir"
    "foldmatch|alpha beta a|"
    "foldmatch|x|"
    "foldmatch-cli|--mo|--mode"
    "foldmatch-cli|--ve|--verify,--version"
    "foldmatch-cli|--mode c|content"
    "foldmatch-cli|--filter same,d|same,different"
    "foldmatch-cli|--sync b|both"
    "foldmatch-cli|--summary al|alpha,alps dir"
    "foldmatch-cli|--html a|afile,alpha,alpha.txt,alps dir"
    "foldmatch-cli|--ht|--html"
)
for case in "${cases[@]}"; do
    IFS='|' read -r program line expected <<<"$case"
    read -r -a words <<<"$line"
    got=$(offered "$program" "${words[@]}" | paste -sd,)
    [[ $got == "$expected" ]] || fail "$program ${words[*]}: offers \"$got\", not \"$expected\""
done

# Every option a program's --help lists is offered.
programs=(foldmatch-cli foldmatch)
index=0
for path in "$@"; do
    program=${programs[index]}
    index=$((index + 1))
    all=$(offered "$program" -)
    options=$("$path" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+')
    [[ -n $options ]] || fail "$path --help lists no options"
    for option in $options; do
        grep -qxF -- "$option" <<<"$all" || fail "the completion of $program does not offer $option"
    done
done

if ((failures)); then
    echo "completion_test: $failures failure(s)" >&2
    exit 1
fi
echo "completion_test: all cases pass"
