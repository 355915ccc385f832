#!/usr/bin/env bash
# Builds the Debian package in one step: a Release build of the two programs (with Debian's hardening
# flags from dpkg-buildflags), then `cpack -G DEB`. Prints the package's path on its last line.
# Usage: tools/package.sh [BUILD_DIR]   (default: build-package)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-package}

# The set-up first: it installs what is missing (the packaging tools too) without building anything here.
"$root/tools/setup.sh" --packages-only

cd "$root" # dpkg-buildflags maps this folder out of the debugging paths
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags=(
    -DCMAKE_BUILD_TYPE=Release -DFOLDMATCH_TESTS=OFF -DFOLDMATCH_BENCH=OFF -DFOLDMATCH_E2E=OFF
    "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja "${flags[@]}" >/dev/null
else
    cmake "$build" "${flags[@]}" >/dev/null
fi
ninja -C "$build" >&2
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(foldmatch VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb=$build/foldmatch_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
echo "$deb"
