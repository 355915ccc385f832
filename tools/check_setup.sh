#!/usr/bin/env bash
# Proves that tools/setup.sh installs everything the build used: every header the compiler read (its
# dependency records, `ninja -t deps`) and every library on the link lines (`ninja -t commands`) that lies
# outside the project's folders must belong to a Debian package that the set-up list names or that one of
# those packages depends on, directly or through others. Fails naming the package (or the file no package
# owns) otherwise. The page's packages must be exactly those of page/package-lock.json (`npm ci`), with
# its tools taken from page/node_modules.
# Usage: tools/check_setup.sh BUILD_DIR...
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
(($#)) || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files the builds read from outside the project: headers, then libraries named on link lines.
builds=()
for build in "$@"; do
    builds+=("$(cd "$build" && pwd)")
done
for build in "${builds[@]}"; do
    ninja -C "$build" -t deps | sed -n 's/^    \(\/.*\)$/\1/p'
    ninja -C "$build" -t commands | grep -E '(^| )-o [^ ]+ ' | grep -v -- ' -c ' | tr ' ' '\n' | while read -r word; do
        case $word in
        -l*) lib=$(g++ -print-file-name="lib${word#-l}.so"); [[ $lib == /* ]] && echo "$lib" ;;
        /*.so | /*.so.* | /*.a) echo "$word" ;;
        esac
    done
done | sort -u >"$work/used.all"
outside=()
while read -r file; do
    inside=false
    for prefix in "$root" "${builds[@]}"; do
        [[ $file == "$prefix"/* ]] && inside=true # the project's own and generated files
    done
    $inside || outside+=("$file")
done <"$work/used.all"
((${#outside[@]})) || { echo "check_setup: no build records in $*; build first" >&2; exit 1; }

# Each file's owning package, from dpkg's own records (what dpkg -S searches; read once instead of one
# call per file). A file is looked up as named, resolved, and under the other half of the merged /usr.
printf '%s\n' "${outside[@]}" >"$work/outside"
realpath -m -- "${outside[@]}" | paste "$work/outside" - >"$work/candidates"
awk -F '\t' '
    FILENAME != ARGV[ARGC - 1] {
        n = split(FILENAME, p, "/"); pkg = p[n]; sub(/\.list$/, "", pkg); sub(/:.*/, "", pkg)
        if (!($0 in owner)) owner[$0] = pkg
        next
    }
    {
        hit = ""
        for (i = 1; i <= 2 && hit == ""; i++) {
            c = $i
            if (c in owner) { hit = owner[c]; break }
            alt = c
            if (sub(/^\/usr\//, "/", alt) == 0) alt = "/usr" c
            if (alt in owner) hit = owner[alt]
        }
        print $1 "\t" hit
    }' /var/lib/dpkg/info/*.list "$work/candidates" >"$work/owned"

# The set-up list and everything it pulls in: the closure over installed packages' Depends and
# Pre-Depends, alternatives included, a virtual name standing for every installed package that provides it.
"$root/tools/setup.sh" --print-packages >"$work/listed"
dpkg-query -W -f='${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n' >"$work/installed"
awk -F '\t' '
    FNR == NR { want[$1] = 1; next }
    {
        deps[$1] = $2
        n = split($3, prov, ",")
        for (i = 1; i <= n; i++) {
            name = prov[i]; sub(/\(.*/, "", name); gsub(/[ ]/, "", name); sub(/:.*/, "", name)
            if (name != "") providers[name] = providers[name] " " $1
        }
    }
    END {
        for (p in want) queue[++tail] = p
        while (head < tail) {
            p = queue[++head]
            if (p in seen) continue
            seen[p] = 1
            print p
            if (p in providers) {
                n = split(providers[p], list, " ")
                for (i = 1; i <= n; i++) if (!(list[i] in seen)) queue[++tail] = list[i]
            }
            n = split(deps[p], alts, /[,|]/)
            for (i = 1; i <= n; i++) {
                name = alts[i]; sub(/\(.*/, "", name); gsub(/[ ]/, "", name); sub(/:.*/, "", name)
                if (name != "" && !(name in seen)) queue[++tail] = name
            }
        }
    }' "$work/listed" "$work/installed" | sort -u >"$work/allowed"

failures=0
declare -A reported=() used=()
while IFS=$'\t' read -r file package; do
    if [[ -z $package ]]; then
        echo "check_setup: $file belongs to no Debian package (installed by hand?)" >&2
        failures=$((failures + 1))
        continue
    fi
    used[$package]=1
    if ! grep -qxF -- "$package" "$work/allowed" && [[ -z ${reported[$package]:-} ]]; then
        echo "check_setup: the build uses $file from the package $package, which tools/setup.sh does not install" >&2
        reported[$package]=1
        failures=$((failures + 1))
    fi
done <"$work/owned"

# The page: node_modules is what the lock file names (npm ls fails on anything missing, extra or of
# another version), and the tools the page's scripts run come from there, not from a global install.
pageBuilt=false
for build in "${builds[@]}"; do
    grep -q build_page.sh "$build/build.ninja" && pageBuilt=true
done
if $pageBuilt && [[ ! -d $root/page/node_modules ]]; then
    echo "check_setup: the page was built, but page/node_modules is missing" >&2
    failures=$((failures + 1))
elif $pageBuilt; then
    if ! (cd "$root/page" && npm ls --all >/dev/null 2>"$work/npm-ls"); then
        echo "check_setup: page/node_modules differs from page/package-lock.json; run npm ci in page/:" >&2
        sed 's/^/  /' "$work/npm-ls" >&2
        failures=$((failures + 1))
    fi
    # The Node.js that runs them must be one every locked package accepts (the lock is chosen so that
    # Debian 12's own 18.20 is one; an older Node.js fails here, not midway).
    npmDir=$(dirname "$(dirname "$(readlink -f "$(command -v npm)")")")
    if ! node - "$npmDir" "$root/page/package-lock.json" >"$work/engines" 2>&1 <<'NODE'
const [npmDir, lockFile] = process.argv.slice(2);
let semver;
try {
    semver = require(require.resolve('semver', { paths: [npmDir] }));
} catch {
    process.exit(0); // no range checker to be had: nothing to say
}
const lock = require(lockFile);
const refused = Object.entries(lock.packages || {})
    .filter(([name, p]) => p.engines && typeof p.engines.node === 'string')
    // Optional packages for other systems are in the lock file but not installed.
    .filter(([name, p]) => !p.optional || require('fs').existsSync(require('path').join(require('path').dirname(lockFile), name)))
    .filter(([, p]) => !semver.satisfies(process.version, p.engines.node, { includePrerelease: true }))
    .map(([name, p]) => `${name || 'page'} needs Node.js ${p.engines.node}`);
if (refused.length) {
    console.log(`Node.js ${process.version} is too old for the page:`);
    for (const line of refused) console.log(`  ${line}`);
    process.exit(1);
}
NODE
    then
        echo "check_setup: $(head -n 1 "$work/engines")" >&2
        tail -n +2 "$work/engines" | head -n 5 >&2
        failures=$((failures + 1))
    fi
    for tool in tsc vite vitest; do
        if [[ ! -x $root/page/node_modules/.bin/$tool ]]; then
            echo "check_setup: the page's $tool does not come from page/package-lock.json" >&2
            failures=$((failures + 1))
        fi
    done
fi

if ((failures)); then
    echo "check_setup: $failures problem(s)" >&2
    exit 1
fi
echo "check_setup: ${#outside[@]} files from ${#used[@]} Debian packages, all installed by tools/setup.sh"
