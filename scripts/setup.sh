#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the fuzzer and the
# benchmarks use. Safe to run again; needs root (or sudo) on Debian 12.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ gcc cmake ninja-build git pkg-config ca-certificates
  # libraries the program links
  libcurl4-openssl-dev nlohmann-json3-dev libtomlplusplus-dev libutf8proc-dev
  libzip-dev zlib1g-dev libzstd-dev
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev python3
  # tests: the JSON5 reader is compared with the reference implementation
  nodejs node-json5
  # zip bundles read back by Info-ZIP's unzip -t and zipinfo
  unzip
  # test fixtures: shared objects built with gcc and clang/lld, compared with llvm's decoder
  clang lld llvm binutils libclang-rt-14-dev
  # formatting (scripts/format.sh)
  clang-format
  # benchmarks
  libbenchmark-dev time
  # fuzzing (fuzz/run.sh): libstdc++ 12's <expected> needs clang 16 or newer
  clang-16 libclang-rt-16-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
