#!/usr/bin/env bash
# The release's signature (script/sign-release) with a key made for this test alone and thrown
# away after it: it verifies with the public key, and a changed byte of the signed file or of the
# signature fails; a package that differs by one byte fails its line of SHA256SUMS.
# Usage: signature.sh SOURCE_DIR
set -euo pipefail
sign=$(realpath "$1")/script/sign-release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
minisign -G -W -p test.pub -s test.key >/dev/null
head -c 100000 /dev/urandom >tavrelin_9.9.9_amd64.deb
printf 'Quelltext\n' >tavrelin-9.9.9.tar.gz
sha256sum tavrelin_9.9.9_amd64.deb tavrelin-9.9.9.tar.gz >SHA256SUMS

verifies() { minisign -V -q -p test.pub -m "$1" -x "${2:-$1.minisig}" >/dev/null 2>&1; }
# With the public key given, and made from the secret key.
"$sign" test.key SHA256SUMS "Tavrelin 9.9.9" test.pub || fail "sign-release with the public key"
verifies SHA256SUMS || fail "the signature does not verify"
cp SHA256SUMS.minisig first.minisig
"$sign" test.key SHA256SUMS "Tavrelin 9.9.9" || fail "sign-release without the public key"
cmp -s first.minisig SHA256SUMS.minisig || fail "the same key and file gave another signature"
grep -qx 'trusted comment: Tavrelin 9.9.9' SHA256SUMS.minisig || fail "trusted comment: $(cat SHA256SUMS.minisig)"

# One changed byte anywhere in SHA256SUMS (first, middle, last) or in the signature fails.
size=$(stat -c %s SHA256SUMS)
for at in 0 $((size / 2)) $((size - 2)); do
  cp SHA256SUMS changed
  byte=x
  [[ $(dd if=changed bs=1 skip="$at" count=1 2>/dev/null) != x ]] || byte=y
  printf '%s' "$byte" | dd of=changed bs=1 seek="$at" conv=notrunc 2>/dev/null
  ! cmp -s changed SHA256SUMS || fail "byte $at did not change"
  ! verifies changed SHA256SUMS.minisig || fail "a change at byte $at verifies"
done
# The signature's line is base64: its 21st character lies in the signature's own bytes.
sig_line=$(sed -n 2p SHA256SUMS.minisig)
other=A
[[ ${sig_line:20:1} != A ]] || other=B
{ sed -n 1p SHA256SUMS.minisig; printf '%s\n' "${sig_line:0:20}$other${sig_line:21}"; sed -n '3,$p' SHA256SUMS.minisig; } >changed.minisig
! verifies SHA256SUMS changed.minisig || fail "a changed signature verifies"
# Another key's signature fails.
minisign -G -W -p other.pub -s other.key >/dev/null
minisign -S -s other.key -m SHA256SUMS -x other.minisig >/dev/null
! verifies SHA256SUMS other.minisig || fail "another key's signature verifies"

# The checksums: a package with one changed byte fails.
sha256sum -c --quiet SHA256SUMS || fail "sha256sum -c"
printf 'X' | dd of=tavrelin_9.9.9_amd64.deb bs=1 seek=5000 conv=notrunc 2>/dev/null
! sha256sum -c --quiet SHA256SUMS >/dev/null 2>&1 || fail "a changed package passes sha256sum -c"
echo "signature and checksums checked"
