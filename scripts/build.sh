#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# Compiles go through ccache when it is there (VANTREL_NO_CCACHE=1 builds
# without it).
# shellcheck source=scripts/lib/ccache.sh
. scripts/lib/ccache.sh
ccache_launcher "$PWD"
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" "$@"
cmake --build "$build_dir" -j "$jobs"
