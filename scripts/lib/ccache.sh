# Sourced by the build scripts. Sets `launcher` to the CMake arguments that
# compile through ccache, when it is there (scripts/setup.sh installs it) and
# VANTREL_NO_CCACHE is not set; else to nothing. Every build shares one cache
# under ~/.cache, and paths below the checkout are hashed relative to it, so
# a second build of the same sources (another build folder, a rerun on the
# same machine, a static build with the normal build's flags) costs little.
#   ccache_launcher CHECKOUT
ccache_launcher() {
  launcher=()
  if [[ -z ${VANTREL_NO_CCACHE:-} ]] && command -v ccache >/dev/null; then
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$1} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    ccache --max-size="${VANTREL_CCACHE_SIZE:-8G}" >/dev/null
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
}
