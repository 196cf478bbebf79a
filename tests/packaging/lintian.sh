#!/usr/bin/env bash
# Debian's own checks of a package: no error and no warning from lintian.
# Usage: lintian.sh PACKAGE.deb     (script/test-release runs it on the release's package)
set -euo pipefail
deb=$(realpath "$1")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# --fail-on: the exit status is 1 for any error or warning, whatever the informational tags.
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$out" 2>&1 || status=$?
grep -v '^running with root privileges' "$out" || true
exit "$status"
