#!/usr/bin/env bash
# Builds and runs every test: the normal build, which embeds the installed
# llvm-cxxfilt as its demangler, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer in a build with the default
# provider (no demangler), so both kinds of build are tested. The one "heavy"
# unit test (tens of thousands of files) runs only in the normal build.
# Last, every fuzzer runs for ten seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Every ELF fixture variant and the tools the tests compare with must be
# there: a missing toolchain piece fails the run instead of skipping tests.
export VANTREL_REQUIRE_ALL_FIXTURES=1

# scripts/setup.sh installs llvm, which brings llvm-cxxfilt.
cxxfilt=""
for candidate in /usr/bin/llvm-cxxfilt /usr/lib/llvm-14/bin/llvm-cxxfilt; do
  if [[ -x "$candidate" ]]; then
    cxxfilt=$(readlink -f "$candidate")
    break
  fi
done
if [[ -z "$cxxfilt" ]]; then
  echo "test.sh: no llvm-cxxfilt found (run scripts/setup.sh)" >&2
  exit 1
fi

# The sources keep the committed layout: a file clang-format would change
# fails the run before anything is built.
scripts/format.sh --check

# Warnings are errors here, so none can land unnoticed.
BUILD_DIR=build scripts/build.sh -DVANTREL_WERROR=ON -DVANTREL_LLVM_CXXFILT="$cxxfilt"
# Each test has a time limit (tests/CMakeLists.txt). A test that runs into it
# is reported under its name and tried once more, so one stalled run on a
# loaded machine is visible in the log without holding CI until its deadline.
ctest_args=(--output-on-failure -j "$jobs" --repeat after-timeout:2)
ctest --test-dir build "${ctest_args[@]}"
# The embedded demangler's test skips itself in builds without one; here it
# must have run.
embedded=$(build/tests/unit_tests --gtest_filter=Demangle.EmbeddedProvider)
if ! grep -q '^\[  PASSED  \] 1 test' <<<"$embedded" || grep -q 'SKIPPED' <<<"$embedded"; then
  echo "test.sh: the embedded llvm-cxxfilt test did not run" >&2
  exit 1
fi

BUILD_DIR=build-asan scripts/build.sh -DVANTREL_WERROR=ON -DVANTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVANTREL_LLVM_CXXFILT=
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan "${ctest_args[@]}" -L unit

# The fuzzers are built and run briefly over their seeds, so that none stops
# building unnoticed; long runs are fuzz/run.sh's own.
fuzz/run.sh 10 all
