#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the fuzzer and the
# benchmarks use. Safe to run again; needs root (or sudo) on Debian 12.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ gcc cmake ninja-build git pkg-config ca-certificates ccache
  # libraries the program links
  libcurl4-openssl-dev nlohmann-json3-dev libtomlplusplus-dev libutf8proc-dev
  libzip-dev zlib1g-dev libzstd-dev
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev python3
  # tests of the Windows build: GoogleTest built from these sources with MinGW
  googletest
  # tests: the JSON5 reader is compared with the reference implementation
  nodejs node-json5
  # tests of the npm package (tests/npm): the GitHub Action's and the GitLab
  # component's YAML parsed, the plugin's type declarations compiled
  node-js-yaml node-typescript
  # zip bundles read back by Info-ZIP's unzip -t and zipinfo
  unzip
  # test fixtures: shared objects built with gcc and clang/lld, compared with llvm's decoder
  clang lld llvm binutils libclang-rt-14-dev
  # formatting (scripts/format.sh; scripts/test.sh checks it)
  clang-format
  # benchmarks
  libbenchmark-dev time
  # fuzzing (fuzz/run.sh): libstdc++ 12's <expected> needs clang 16 or newer
  clang-16 libclang-rt-16-dev
  # Windows cross build (scripts/build-windows.sh): MinGW-w64 with POSIX
  # threads, its zlib, wine to run the result (wine64; wine brings the
  # wineserver and winepath commands), dpkg-source for apt-get source
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev
)
# With --release, also what the release builds need (scripts/release.sh):
# static libraries of OpenSSL, c-ares and nghttp2 for curl, the aarch64 cross
# compiler, zip for the Windows archive; and their tests
# (scripts/test-release.sh): qemu for the aarch64 binary, strace, file.
release=0
if [ "${1:-}" = "--release" ]; then release=1; fi
release_packages=(
  libssl-dev libc-ares-dev libnghttp2-dev g++-aarch64-linux-gnu zip
  qemu-user-static strace file
)
# The aarch64 release build links the arm64 builds of the same libraries
# (Debian multiarch), at exactly the versions of the host's packages: the
# -dev packages of both architectures share their headers, so they must match.
arm64_packages=(libssl-dev libc-ares-dev libnghttp2-dev zlib1g-dev libzstd-dev libutf8proc-dev)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ "$release" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
if [ "$release" = 1 ]; then
  $SUDO apt-get install -y --no-install-recommends "${release_packages[@]}"
  arm64_versioned=()
  for p in "${arm64_packages[@]}"; do
    arm64_versioned+=("$p:arm64=$(dpkg-query -W -f='${Version}' "$p:amd64")")
  done
  $SUDO apt-get install -y --no-install-recommends "${arm64_versioned[@]}"
fi
# The npm package set is packed with npm (scripts/release.sh, and the npm
# tests check what the main package holds); a Node.js that brings its own
# npm needs no Debian one.
if ! command -v npm >/dev/null; then
  $SUDO apt-get install -y --no-install-recommends npm
fi

# scripts/build-windows.sh builds the libraries Debian does not ship for
# MinGW from Debian's source packages (apt-get source), which needs a deb-src
# entry; add one unless some source list already has it.
has_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -Eiq '^[[:space:]]*Types:(.*[[:space:]])?deb-src([[:space:]]|$)' "$f" && return 0
  done
  return 1
}
# The source entries are the machine's own binary entries of its Debian
# release (deb822 stanzas or one-line entries whose suite is this release's
# codename, -updates or -security), repeated as deb-src: the same archives,
# mirrors and keys that apt already uses, and no host named here.
codename() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }
deb822_source_entries() {
  local codename f
  codename=$(codename)
  [ -n "$codename" ] || return 0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      function flush() {
        if (stanza != "" && isdeb && ours) { gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src", stanza); sub(/^\n/, "", stanza); print stanza; print "" }
        stanza = ""; isdeb = 0; ours = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      {
        stanza = stanza "\n" $0
        if (tolower($1) == "types:") for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1
        if (tolower($1) == "suites:") for (i = 2; i <= NF; i++) if ($i ~ ("^" rel "(-updates|-security)?$")) ours = 1
      }
      END { flush() }' "$f"
  done
}
one_line_source_entries() {
  local codename f
  codename=$(codename)
  [ -n "$codename" ] || return 0
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      $1 == "deb" {
        # deb [options] URI SUITE COMPONENT...
        i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) ~ ("^" rel "(-updates|-security)?$")) { sub(/^deb/, "deb-src"); print }
      }' "$f"
  done
}
if ! has_deb_src; then
  deb822=$(deb822_source_entries)
  one_line=$(one_line_source_entries)
  if [ -z "$deb822$one_line" ]; then
    echo "setup.sh: no Debian entry of this release in the apt sources to add deb-src entries from" >&2
    exit 1
  fi
  [ -z "$deb822" ] || printf '%s\n' "$deb822" | $SUDO tee /etc/apt/sources.list.d/vantrel-src.sources >/dev/null
  [ -z "$one_line" ] || printf '%s\n' "$one_line" | $SUDO tee /etc/apt/sources.list.d/vantrel-src.list >/dev/null
  $SUDO apt-get update
fi
