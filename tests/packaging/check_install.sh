#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree, the desktop entry, the MIME
# package, and the Debian package that CPack makes from the same install rules.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/tavrelin
  bin/tavrelin-cli
  share/applications/tavrelin.desktop
  share/mime/packages/tavrelin.xml
  share/icons/hicolor/scalable/apps/tavrelin.svg
  share/icons/hicolor/scalable/mimetypes/application-x-tavrelin-cypher.svg
  share/man/man1/tavrelin-cli.1
)
for f in "${expected[@]}"; do
  [[ -e "$prefix/$f" ]] || fail "not installed: $f"
done
[[ -x "$prefix/bin/tavrelin" && -x "$prefix/bin/tavrelin-cli" ]] || fail "programs not executable"
"$prefix/bin/tavrelin-cli" --version | grep -q '^tavrelin-cli ' || fail "installed tavrelin-cli --version"

desktop="$prefix/share/applications/tavrelin.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tavrelin %F' "$desktop" || fail "Exec line"
grep -qx 'MimeType=application/x-tavrelin-cypher;' "$desktop" || fail "MimeType line"

xmllint --noout "$prefix/share/mime/packages/tavrelin.xml" || fail "MIME package is not well-formed"
update-mime-database "$prefix/share/mime" || fail "update-mime-database"
# No ",cs" flag: the glob matches *.cypher in any letter case.
grep -qx '50:application/x-tavrelin-cypher:\*\.cypher' "$prefix/share/mime/globs2" ||
  fail "glob for *.cypher: $(grep cypher "$prefix/share/mime/globs2" || true)"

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
echo "install and package: all passed ($(basename "$deb"))"
