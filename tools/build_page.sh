#!/usr/bin/env bash
# Builds the page with Vite into OUTPUT_DIR/dist and compiles that into a GResource C source for the
# window program. Usage: tools/build_page.sh OUTPUT_DIR
# The build folder gets its own copy of the built page, so that what a binary embeds is exactly what
# its tests read, whatever else rebuilt the page meanwhile.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$1

cd "$root/page"
if [[ ! -d node_modules || package-lock.json -nt node_modules ]]; then
    npm ci --no-audit --no-fund --loglevel=error
    touch node_modules
fi
mkdir -p "$out"
npx --no-install tsc --noEmit
npx --no-install vite build --logLevel error --outDir "$out/dist" --emptyOutDir
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<gresources><gresource prefix="/org/foldmatch/page">'
    (cd "$out/dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | while read -r f; do
        echo "<file compressed=\"true\">$f</file>"
    done)
    echo '</gresource></gresources>'
} >"$out/page.gresource.xml"
glib-compile-resources --sourcedir="$out/dist" --target="$out/page_resources.c" --generate-source \
    --manual-register --c-name foldmatch_page "$out/page.gresource.xml"
