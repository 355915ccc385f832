#!/usr/bin/env bash
# Builds the Debian package in one step: a Release build of the two programs (with Debian's hardening
# flags from dpkg-buildflags), then `cpack -G DEB`. Prints the package's path on its last line.
# Usage: tools/package.sh [BUILD_DIR]   (default: build-package)
#        tools/package.sh --release-flags   (the CMake arguments of that build, one a line: ./test.sh and
#                                            ./run.sh configure their build with them, so that the tests
#                                            run the very programs the package ships)
#        tools/package.sh --from BUILD_DIR  (packages a build already configured with those flags)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

release_flags() {
    cd "$root" # dpkg-buildflags maps this folder out of the debugging paths
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    printf '%s\n' -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
}
if [[ ${1:-} == --release-flags ]]; then
    command -v dpkg-buildflags >/dev/null || "$root/tools/setup.sh" --install dpkg-dev >&2
    release_flags
    exit 0
fi

# The set-up first: it installs what is missing (the packaging tools too) without building anything here.
"$root/tools/setup.sh" --packages-only

version=$(sed -n 's/^project(foldmatch VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
pack() {
    (cd "$1" && cpack -G DEB >/dev/null)
    local deb=$1/foldmatch_${version}_$(dpkg --print-architecture).deb
    [[ -f $deb ]] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
    echo "$deb"
}
if [[ ${1:-} == --from ]]; then
    build=$(cd "${2:?usage: tools/package.sh --from BUILD_DIR}" && pwd)
    grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" \
        || { echo "package.sh: $build is not a Release build (configure it with tools/package.sh --release-flags)" >&2; exit 1; }
    ninja -C "$build" foldmatch foldmatch-cli >&2
    pack "$build"
    exit 0
fi
build=${1:-$root/build-package}
mapfile -t flags < <(release_flags)
flags+=(-DFOLDMATCH_TESTS=OFF -DFOLDMATCH_BENCH=OFF -DFOLDMATCH_E2E=OFF)
cd "$root"
if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja "${flags[@]}" >/dev/null
else
    cmake "$build" "${flags[@]}" >/dev/null
fi
ninja -C "$build" >&2
pack "$build"
