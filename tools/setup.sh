#!/usr/bin/env bash
# Installs what the build and the tests need and is missing, then configures and builds.
# Usage: [FOLDMATCH_TARGETS="t1 t2"] tools/setup.sh [BUILD_DIR [extra cmake arguments...]]
#        tools/setup.sh --print-packages   (the Debian packages it installs when missing)
#        tools/setup.sh --packages-only    (installs what is missing, builds nothing)
#        tools/setup.sh --install PKG...   (installs those of the named packages that are missing, for the
#                                           scripts that run alone; each must be in the list below)
# Safe to run again: it installs nothing that is already there and rebuilds only what changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
    g++ cmake ninja-build pkg-config
    libtbb-dev libicu-dev nlohmann-json3-dev libgit2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    util-linux libglib2.0-dev
    dbus python3-gi gir1.2-glib-2.0
    libgtk-4-dev libwebkitgtk-6.0-dev
    webkit2gtk-driver xvfb xauth xdotool xclip x11-utils
    help2man librsvg2-bin dpkg-dev desktop-file-utils appstream lintian file man-db bsdextrautils
    g++-mingw-w64-x86-64-posix wine64 googletest
    exfat-fuse exfatprogs strace diffutils bc
)
# The page is built with the machine's Node.js when it has one, else with Debian's own (18.20 on Debian 12,
# which every package in page/package-lock.json accepts).
if [[ ${1:-} == --print-packages ]]; then
    # Everything this script may install, one name a line (tools/check_setup.sh checks the build against it).
    printf '%s\n' "${packages[@]}" nodejs npm
    exit 0
fi
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
if [[ ${1:-} == --install ]]; then
    shift
    for p in "$@"; do
        [[ " ${packages[*]} " == *" $p "* ]] || { echo "setup.sh: $p is not in the set-up list" >&2; exit 2; }
    done
    packages=("$@")
    set -- --packages-only
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[[ ${1:-} == --packages-only ]] && exit 0

build=${1:-$root/build}
shift || true
if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja "$@"
elif (($#)); then
    cmake "$build" "$@" >/dev/null
fi
# shellcheck disable=SC2086 # a list of target names
ninja -C "$build" ${FOLDMATCH_TARGETS:-}
