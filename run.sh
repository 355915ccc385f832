#!/usr/bin/env bash
# Sets up what is missing, builds, and opens the window program.
# Usage: ./run.sh [LEFT [RIGHT]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/tools/setup.sh" --packages-only >&2
mapfile -t release < <("$root/tools/package.sh" --release-flags)
"$root/tools/setup.sh" "$root/build" "${release[@]}" >&2
exec "$root/build/foldmatch" "$@"
