#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# Compiles go through ccache when it is there (scripts/setup.sh installs it),
# with a cache of its own under ~/.cache, so a second build of the same
# sources (another build folder, a rerun on the same machine) costs little.
# VANTREL_NO_CCACHE=1 builds without it.
launcher=()
if [[ -z ${VANTREL_NO_CCACHE:-} ]] && command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  ccache --max-size=${VANTREL_CCACHE_SIZE:-8G} >/dev/null
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" "$@"
cmake --build "$build_dir" -j "$jobs"
