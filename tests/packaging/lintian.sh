#!/usr/bin/env bash
# Debian's own checks of the package that CPack makes: no error and no warning from lintian (an
# override in packaging/lintian-overrides says why it accepts a tag).
# Usage: lintian.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
# --fail-on: the exit status is 1 for any error or warning, whatever the informational tags.
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$work"/*.deb >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
exit "$status"
