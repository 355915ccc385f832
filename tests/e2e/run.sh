#!/usr/bin/env bash
# Runs the end-to-end journeys against BUILD_DIR/foldmatch under a virtual display.
# Usage: tests/e2e/run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export FOLDMATCH_BUILD=${1:-$here/../../build}
exec xvfb-run -a -s "-screen 0 1280x800x24" node --test --test-concurrency=1 "$here"/*.test.mjs
