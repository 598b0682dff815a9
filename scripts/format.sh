#!/usr/bin/env bash
# Formats our C++ sources with the committed .clang-format (clang-format 14,
# Debian's clang-format package). Fixture and example sources keep their
# own layout: tests compare line numbers read from them.
#
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists each file whose layout
#                               differs and exits 1 if there is one (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(-i)
case ${1:-} in
  "") ;;
  --check) mode=(--dry-run --Werror) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "format.sh: clang-format is missing (run scripts/setup.sh)" >&2; exit 1; }
git ls-files -z 'src/*.cpp' 'src/*.h' 'src/*.inl' 'tools/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp' \
  'tests/unit/*.cpp' 'tests/unit/*.h' 'tests/e2e/*.cpp' 'tests/e2e/*.h' \
  'tests/test_support/*.cpp' 'tests/test_support/*.h' |
  xargs -0 clang-format "${mode[@]}" --style=file
