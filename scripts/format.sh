#!/usr/bin/env bash
# Formats our C++ sources with the committed .clang-format (clang-format 14,
# Debian's clang-format package). Fixture and example sources keep their
# own layout: tests compare line numbers read from them.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z 'src/*.cpp' 'src/*.h' 'src/*.inl' 'tools/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp' \
  'tests/unit/*.cpp' 'tests/unit/*.h' 'tests/e2e/*.cpp' 'tests/e2e/*.h' \
  'tests/test_support/*.cpp' 'tests/test_support/*.h' |
  xargs -0 clang-format -i --style=file
