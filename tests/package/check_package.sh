#!/usr/bin/env bash
# Checks a built Debian package the way a user and Debian's tools meet it: its desktop entry and AppStream
# metadata validate, lintian finds no error, it holds every file an installed Foldmatch needs and depends
# on the libraries its programs link, and its programs, unpacked into a scratch root, run from there.
# Usage: tests/package/check_package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
# The version the package must carry: the project's, from the top CMakeLists.txt.
version=$(sed -n 's/^project(foldmatch VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
[[ -n $version ]] || { echo "check_package: no project version in CMakeLists.txt" >&2; exit 1; }
app=org.foldmatch.Foldmatch
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "check_package: $*" >&2
    failures=$((failures + 1))
}

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

echo "-- contents"
for file in \
    usr/bin/foldmatch usr/bin/foldmatch-cli \
    usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$app.svg \
    usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256,512x512}/apps/$app.png \
    usr/share/man/man1/foldmatch.1.gz usr/share/man/man1/foldmatch-cli.1.gz \
    usr/share/bash-completion/completions/foldmatch usr/share/bash-completion/completions/foldmatch-cli \
    usr/share/doc/foldmatch/copyright usr/share/doc/foldmatch/changelog.gz; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done
# Each PNG is as large as the folder it lies in says.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/$app.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "^PNG image data, ${size/x/ x }," || fail "$png is not a ${size} PNG: $(file -b "$png")"
done

echo "-- control"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Computed from the programs' libraries, not written by hand: each of these is linked.
for library in libc6 libstdc++6 libgtk-4-1 libwebkitgtk-6.0-4 libtbb12 libicu72; do
    sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF "$library" || fail "Depends does not name $library"
done
[[ $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ') == "Package: foldmatch Version: $version Architecture: $(dpkg --print-architecture) " ]] ||
    fail "the package's name, version or architecture: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"

echo "-- desktop entry"
desktop=$root/usr/share/applications/$app.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
value() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(value Exec) == "foldmatch %F" ]] || fail "Exec is $(value Exec)"
[[ $(value MimeType) == "inode/directory;" ]] || fail "MimeType is $(value MimeType)"
[[ $(value Icon) == "$app" ]] || fail "Icon is $(value Icon)"
[[ $(value StartupWMClass) == "$app" ]] || fail "StartupWMClass is $(value StartupWMClass)"
# Offered for folders, never made their default handler.
if find "$root" -name '*mimeapps.list' | grep -q .; then fail "the package changes a mimeapps.list"; fi

echo "-- AppStream metadata"
(cd "$root/usr/share/metainfo" && appstreamcli validate --no-net --pedantic $app.metainfo.xml) >"$scratch/appstream" 2>&1 ||
    fail "appstreamcli rejects the metadata"
cat "$scratch/appstream"
# Errors and warnings fail; pedantic notes (P:) and infos (I:) are reported only.
if grep -Eq '^[EW]:' "$scratch/appstream"; then fail "appstreamcli warns about the metadata"; fi

echo "-- lintian"
# As root lintian only warns that it is root; it reads the package and runs nothing from it.
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' ||
    fail "lintian reports errors"

echo "-- the unpacked programs"
export LD_LIBRARY_PATH= # the system's libraries, as after an installation
out=$("$root/usr/bin/foldmatch-cli" --version) || fail "foldmatch-cli --version failed"
[[ $out == "foldmatch-cli (Foldmatch) $version"$'\n'"Copyright"* ]] || fail "foldmatch-cli --version says: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/foldmatch" --version) || fail "foldmatch --version failed"
[[ $out == "foldmatch (Foldmatch) $version"$'\n'"Copyright"* ]] || fail "foldmatch --version says: $out"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/foldmatch" --help | grep -q '^Usage: foldmatch \[LEFT \[RIGHT\]\]$' ||
    fail "foldmatch --help shows no usage"

tree=$scratch/tree
mkdir -p "$tree/L/sub" "$tree/R/sub"
printf same >"$tree/L/same.txt"
printf same >"$tree/R/same.txt"
printf left >"$tree/L/sub/changed.txt"
printf right >"$tree/R/sub/changed.txt"
printf only >"$tree/L/only.txt"
touch -d 2026-01-01 "$tree"/L/same.txt "$tree"/R/same.txt
status=0
out=$(cd "$tree" && "$root/usr/bin/foldmatch-cli" --summary L R) || status=$?
[[ $status == 1 && $out == "1 same, 1 different, 1 only left, 0 only right" ]] ||
    fail "the unpacked foldmatch-cli compared L and R to \"$out\" (exit $status)"

echo "-- manual pages"
for page in foldmatch foldmatch-cli; do
    text=$(MANWIDTH=100 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$scratch/man-warnings" | col -b)
    [[ -s $scratch/man-warnings ]] && fail "man warns about $page.1: $(cat "$scratch/man-warnings")"
    if grep -qF '??' <<<"$text"; then fail "$page.1 holds characters help2man could not read"; fi
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES EXAMPLES; do
        grep -q "^$section\$" <<<"$text" || fail "$page.1 has no $section section"
    done
    # Every option of --help is in the page.
    for option in $("$root/usr/bin/$page" --help | grep -oE '^  (-[a-z], )?--[a-z]+' | grep -oE -- '--[a-z]+'); do
        grep -q -- "$option" <<<"$text" || fail "$page.1 does not mention $option"
    done
done
# The window's page names its views beyond the list, as the help dialog does.
for phrase in "differences view" "Synchronize"; do
    grep -qF "$phrase" <<<"$(MANWIDTH=1000 man -l "$root/usr/share/man/man1/foldmatch.1.gz" 2>/dev/null | col -b)" ||
        fail "foldmatch.1 does not mention $phrase"
done

if ((failures)); then
    echo "check_package: $failures problem(s) with $deb" >&2
    exit 1
fi
echo "check_package: $deb is fine"
