#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree, the desktop entry, the MIME
# package, the file managers' actions, the icons, the manual pages, the AppStream metainfo, the
# documents, and the Debian package that CPack makes from the same install rules.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
version=$3
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

sizes=(16 32 48 64 128 256)
metainfo=share/metainfo/io.github.tavrelin.Tavrelin.metainfo.xml
expected=(
  bin/tavrelin
  bin/tavrelin-cli
  share/applications/tavrelin.desktop
  share/mime/packages/tavrelin.xml
  share/icons/hicolor/scalable/apps/tavrelin.svg
  share/icons/hicolor/scalable/mimetypes/application-x-tavrelin-cypher.svg
  share/man/man1/tavrelin.1.gz
  share/man/man1/tavrelin-cli.1.gz
  share/kio/servicemenus/tavrelin.desktop
  share/nemo/actions/tavrelin.nemo_action
  "$metainfo"
  share/doc/tavrelin/copyright
  share/doc/tavrelin/changelog.gz
  share/doc/tavrelin/SECURITY.md
)
for size in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x$size/apps/tavrelin.png"
             "share/icons/hicolor/${size}x$size/mimetypes/application-x-tavrelin-cypher.png")
done
for f in "${expected[@]}"; do
  [[ -e "$prefix/$f" ]] || fail "not installed: $f"
done
[[ -x "$prefix/bin/tavrelin" && -x "$prefix/bin/tavrelin-cli" ]] || fail "programs not executable"
[[ $("$prefix/bin/tavrelin-cli" --version) == "tavrelin-cli $version" ]] ||
  fail "installed tavrelin-cli --version: $("$prefix/bin/tavrelin-cli" --version)"

desktop="$prefix/share/applications/tavrelin.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tavrelin %F' "$desktop" || fail "Exec line"
grep -qx 'MimeType=application/x-tavrelin-cypher;' "$desktop" || fail "MimeType line"

xmllint --noout "$prefix/share/mime/packages/tavrelin.xml" || fail "MIME package is not well-formed"
update-mime-database "$prefix/share/mime" || fail "update-mime-database"
# No ",cs" flag: the glob matches *.cypher in any letter case.
grep -qx '50:application/x-tavrelin-cypher:\*\.cypher' "$prefix/share/mime/globs2" ||
  fail "glob for *.cypher: $(grep cypher "$prefix/share/mime/globs2" || true)"

# The file managers' context menu entries: one action each, for any file, with the paths as
# separate arguments.
label='Mit Tavrelin ver-/entschlüsseln'
menu="$prefix/share/kio/servicemenus/tavrelin.desktop"
validation=$(desktop-file-validate "$menu" 2>&1) && [[ -z $validation ]] ||
  fail "desktop-file-validate of the Dolphin service menu: $validation"
grep -qx 'Actions=tavrelin;' "$menu" || fail "service menu: Actions line"
# KIO offers application/octet-stream for every file, and for no folder.
grep -qx 'MimeType=application/octet-stream;' "$menu" || fail "service menu: MimeType line"
action=$(sed -n '/^\[Desktop Action tavrelin\]$/,/^\[/p' "$menu")
grep -qxF "Name=$label" <<<"$action" || fail "service menu: the action's name"
grep -qx 'Exec=tavrelin %F' <<<"$action" || fail "service menu: the action's Exec line"

nemo="$prefix/share/nemo/actions/tavrelin.nemo_action"
python3 "$here/formats.py" nemo "$nemo" || fail "the Nemo action's format"
for line in "Name=$label" 'Exec=tavrelin %F' 'Selection=notnone' 'Extensions=nodirs;'; do
  grep -qxF "$line" "$nemo" || fail "Nemo action: no line $line"
done
# A path with blanks stays one argument.
argv=$(python3 "$here/formats.py" nemo-argv "$nemo" '/home/u/Angebot 2026.pdf' /home/u/b.txt)
[[ $argv == $'tavrelin\n/home/u/Angebot 2026.pdf\n/home/u/b.txt' ]] ||
  fail "Nemo would start: $argv"

# README's Nautilus set-up, run as it stands in a home of its own, makes a script that hands
# the selected files to tavrelin unchanged.
nautilus=$(grep -m1 -o 'printf .*nautilus/scripts/.*' "$source_dir/README.md") || fail "README lacks the Nautilus set-up"
mkdir -p "$work/home" "$work/stub" "$work/folder"
HOME="$work/home" bash -euc "$nautilus" || fail "the Nautilus set-up failed"
script=("$work/home/.local/share/nautilus/scripts/"*)
[[ ${#script[@]} -eq 1 && -x ${script[0]} ]] || fail "the Nautilus set-up made no executable script"
[[ $(basename "${script[0]}") == 'Mit Tavrelin ver-∕entschlüsseln' ]] ||
  fail "the Nautilus script's name: $(basename "${script[0]}")"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$work/args" >"$work/stub/tavrelin"
chmod +x "$work/stub/tavrelin"
(cd "$work/folder" && PATH="$work/stub:$PATH" "${script[0]}" 'a b.pdf' '-x' 'c.cypher') ||
  fail "the Nautilus script failed"
[[ $(cat "$work/args") == $'a b.pdf\n-x\nc.cypher' ]] ||
  fail "the Nautilus script passed: $(cat "$work/args")"

# Icons: a PNG of each size for the program and for the .cypher type, whose icon is its own.
for size in "${sizes[@]}"; do
  for f in apps/tavrelin mimetypes/application-x-tavrelin-cypher; do
    png="$prefix/share/icons/hicolor/${size}x$size/$f.png"
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$f.png at $size: $(file -b "$png")"
  done
done
scalable="$prefix/share/icons/hicolor/scalable"
! cmp -s "$scalable/apps/tavrelin.svg" "$scalable/mimetypes/application-x-tavrelin-cypher.svg" ||
  fail "the .cypher type has the program's icon"
xmllint --noout "$scalable/mimetypes/application-x-tavrelin-cypher.svg" || fail "the type's SVG"

# Manual pages: gzipped only, clean for groff, with the project's version and each other in SEE ALSO.
man1="$prefix/share/man/man1"
for page in tavrelin tavrelin-cli; do
  [[ ! -e $man1/$page.1 ]] || fail "$page.1 is installed uncompressed"
  gzip -t "$man1/$page.1.gz" || fail "$page.1.gz is not gzip"
  warnings=$(zcat "$man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1) &&
    [[ -z $warnings ]] || fail "groff on $page.1: $warnings"
  zcat "$man1/$page.1.gz" | grep -q "^\.TH .* \"Tavrelin $version\" " || fail "$page.1 lacks the version $version"
  other=tavrelin-cli
  [[ $page == tavrelin ]] || other=tavrelin
  zcat "$man1/$page.1.gz" | sed -n '/^\.SH SEE ALSO/,$p' | grep -q "^\.BR $other (1)" ||
    fail "$page.1: SEE ALSO lacks $other(1)"
done

# AppStream: valid without the network, and its newest release is this version, as is the
# changelog's.
validation=$(appstreamcli validate --no-net --no-color "$prefix/$metainfo" 2>&1) ||
  fail "appstreamcli validate: $validation"
# No address the project does not have: no homepage, no screenshot on a web server.
! grep -Eq '<url |<image>' "$prefix/$metainfo" || fail "metainfo names an address"
newest=$(grep -m1 -o '<release version="[^"]*"' "$prefix/$metainfo" | cut -d'"' -f2)
[[ $newest == "$version" ]] || fail "metainfo's newest release is $newest, the project is $version"
logged=$(grep -m1 -o '^## [^ ]*' "$source_dir/CHANGELOG.md" | cut -c4-)
[[ $logged == "$version" ]] || fail "CHANGELOG.md's newest release is $logged, the project is $version"

# The documents Debian wants: the copyright in the machine-readable format, the changelog gzipped.
doc="$prefix/share/doc/tavrelin"
python3 "$here/formats.py" dep5 "$doc/copyright" || fail "copyright is not in the machine-readable format"
# The changelog in Debian's form, its newest entry this version.
zcat "$doc/changelog.gz" >"$work/changelog"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] || fail "changelog.gz is not a Debian changelog of $version"

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack"
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in "${expected[@]}"; do
  grep -q " \./usr/$f\$" <<<"$contents" || fail "package lacks /usr/$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")  # the names alone, one a line
for pkg in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 shared-mime-info desktop-file-utils; do
  grep -qxF "$pkg" <<<"$depended" || fail "Depends lacks $pkg: $depends"
done
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/tavrelin-cli" --version >/dev/null || fail "tavrelin-cli from the package"
# The package's own documents are those of the tree, not of another name (such as the project's).
[[ $(ls "$work/root/usr/share/doc") == tavrelin ]] || fail "documents in /usr/share/doc/$(ls "$work/root/usr/share/doc")"
echo "install and package: all passed ($(basename "$deb"))"
