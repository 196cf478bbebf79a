#!/usr/bin/env bash
# The tree's form, as CONTRIBUTING.md asks for it:
#   check_style.sh format ROOT          every C++ file as clang-format (the root .clang-format) has it
#   check_style.sh names ROOT BUILD     every name as .clang-tidy says (readability-identifier-naming)
set -euo pipefail
what=$1 root=$2
cd "$root"
case "$what" in
  format)
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
    if ! clang-format --dry-run --Werror "${files[@]}"; then
      echo "Run clang-format -i on the files above."
      exit 1
    fi
    echo "format: ${#files[@]} files as clang-format has them"
    ;;
  names)
    build=$3
    # The product's own folders; tests name their cases as sentences and are left alone.
    if ! out=$(run-clang-tidy -p "$build" -j "$(nproc)" -quiet \
                 "^$root/(app|batch|cipher|cli|codepage|common|digest|platform|random|web)/" 2>&1); then
      grep -E "error:|warning:" <<<"$out" | sed 's/\x1b\[[0-9;]*m//g' | sort -u
      echo "Names that do not follow CONTRIBUTING.md (\"Names\")."
      exit 1
    fi
    echo "names: as CONTRIBUTING.md describes them"
    ;;
  *) echo "usage: check_style.sh format|names ROOT [BUILD]" >&2; exit 2 ;;
esac
