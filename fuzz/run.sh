#!/usr/bin/env bash
# Builds a fuzzer with clang (ASan + UBSan + libFuzzer), lays out its seed
# corpus and fuzzes for a fixed time. Targets:
#   elf    the ELF/DWARF readers; seeds are small shared objects built here
#          (several compilers, DWARF versions 2 to 5, compressed and plain
#          debug sections, 32/64-bit, both byte orders, stripped and build-ID
#          variants)
#   json5  the JSON5 reader; seeds are the documents in fuzz/json5-seeds
#
#   fuzz/run.sh [SECONDS]          the elf target, default 300 s
#   fuzz/run.sh TARGET [SECONDS]   the named target, default 300 s
# Exits non-zero when a crash, hang, leak or runaway allocation was found.
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_CXX (a clang++ of
# version 16 or newer; found automatically), FUZZ_ARGS (extra libFuzzer flags).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target=elf
case "${1:-}" in
  elf|json5) target=$1; shift ;;
  ''|[0-9]*) ;;
  *) echo "fuzz/run.sh: unknown target '$1' (elf or json5)" >&2; exit 2 ;;
esac
seconds=${1:-300}
build=${FUZZ_BUILD_DIR:-build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# libstdc++ 12's <expected> needs clang 16 or newer (see fuzz/CMakeLists.txt).
find_clang() {
  local c v
  for c in ${FUZZ_CXX:-} clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
    command -v "$c" >/dev/null 2>&1 || continue
    v=$("$c" -dumpversion 2>/dev/null | cut -d. -f1)
    if [ "${v:-0}" -ge 16 ]; then echo "$c"; return 0; fi
  done
  return 1
}
if ! cxx=$(find_clang); then
  echo "fuzz/run.sh: needs clang 16 or newer with libFuzzer (apt-get install clang-16 libclang-rt-16-dev)" >&2
  exit 2
fi
cc=${cxx/clang++/clang}
echo "== building ${target}_fuzzer with $cxx"
CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 || { tail -30 "$build/configure.log" >&2; exit 2; }
if ! cmake --build "$build" -j2 --target "${target}_fuzzer" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  exit 2
fi

# --- fuzzing -----------------------------------------------------------------
# fuzz TARGET SEEDS DICT MAX_LEN: runs one fuzzer with its corpus and findings
# in folders of their own below the build folder.
fuzz() {
  local name=$1 seeds=$2 dict=$3 max_len=$4 prefix=""
  [ "$name" = elf ] || prefix="$name-"  # the ELF target keeps its original folders
  local corpus=$build/${prefix}corpus artifacts=$build/${prefix}artifacts log=$build/${prefix}fuzz.log
  mkdir -p "$corpus" "$artifacts"
  local before after status=0
  before=$(find "$artifacts" -type f | wc -l)
  echo "== fuzzing for ${seconds}s (corpus $corpus, findings in $artifacts)"
  ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
  "$build/fuzz/${name}_fuzzer" "$corpus" "$seeds" -dict="$dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len="$max_len" -artifact_prefix="$artifacts/" -print_final_stats=1 ${FUZZ_ARGS:-} \
    >"$log" 2>&1 || status=$?
  grep -E '^(stat::|Done|#[0-9]+.*DONE)' "$log" | tail -12 || true
  after=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
    echo "== FINDING (status $status); see $log and $artifacts:" >&2
    grep -m1 -A25 -E 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error:|SUMMARY' "$log" >&2 || tail -40 "$log" >&2
    ls -t "$artifacts" | head -5 >&2
    exit 1
  fi
  echo "== no findings"
}

if [ "$target" = json5 ]; then
  # Inputs up to 64 KiB: enough for deep nesting, long strings and numbers.
  fuzz json5 "$root/fuzz/json5-seeds" "$root/fuzz/json5.dict" 65536
  exit 0
fi

# --- seed corpus -------------------------------------------------------------
# Each variant is tried; one that the toolchain cannot build is skipped.
seeds=$build/seeds
work=$build/seed-work
rm -rf "$work" && mkdir -p "$seeds" "$work"
sources=("$root"/fuzz/seeds/*.c "$root"/fuzz/seeds/*.cpp)
for f in "$root"/tests/fixtures/elf/*.c "$root"/tests/fixtures/elf/*.cpp; do
  [ -f "$f" ] && sources+=("$f")
done
built=0 skipped=0
variant() {  # variant NAME COMPILER ARGS... : one shared object per source
  local name=$1 comp=$2; shift 2
  command -v "$comp" >/dev/null 2>&1 || { skipped=$((skipped + 1)); return 0; }
  local src base out
  for src in "${sources[@]}"; do
    base=$(basename "${src%.*}")
    out="$seeds/$name-$base.so"
    [ -s "$out" ] && { built=$((built + 1)); continue; }
    if "$comp" -shared -fPIC -I "$root/fuzz/seeds" "$@" "$src" -o "$out" >"$work/last.log" 2>&1; then
      built=$((built + 1))
    else
      rm -f "$out"; skipped=$((skipped + 1))
    fi
  done
}
post() {  # post NAME FROM TOOL ARGS... : a transformed copy of seeds FROM-*
  local name=$1 from=$2 tool=$3; shift 3
  command -v "$tool" >/dev/null 2>&1 || { skipped=$((skipped + 1)); return 0; }
  local f out
  for f in "$seeds/$from"-*.so; do
    [ -f "$f" ] || continue
    out="$seeds/$name-${f#"$seeds/$from"-}"
    [ -s "$out" ] && continue
    if "$tool" "$@" "$f" "$out" >"$work/last.log" 2>&1; then built=$((built + 1)); else rm -f "$out"; skipped=$((skipped + 1)); fi
  done
}
echo "== building seeds in $seeds"
for v in 2 3 4 5; do
  variant "gcc-dw$v-O0" gcc -gdwarf-$v -O0
  variant "gcc-dw$v-O2" gcc -gdwarf-$v -O2
done
variant gcc-dw5-dwarf64 gcc -gdwarf-5 -gdwarf64 -O1
variant gcc-dw4-dwarf64 gcc -gdwarf-4 -gdwarf64 -O0
variant gcc-dw5-zlib gcc -gdwarf-5 -O1 -gz=zlib
variant gcc-dw4-zlib gcc -gdwarf-4 -O1 -gz=zlib
variant gcc-dw5-zstd gcc -gdwarf-5 -O1 -gz=zstd
variant gcc-dw4-types gcc -gdwarf-4 -O0 -fdebug-types-section
variant gcc-dw5-split gcc -gdwarf-5 -O0 -gsplit-dwarf
variant gcc-nobuildid gcc -gdwarf-5 -O1 -Wl,--build-id=none
variant gcc-buildid8 gcc -gdwarf-4 -O1 -Wl,--build-id=0x0011223344556677
variant gcc-buildid16 gcc -gdwarf-4 -O1 -Wl,--build-id=md5
variant gcc-buildid20 gcc -gdwarf-5 -O1 -Wl,--build-id=sha1
variant clang-dw4 clang -gdwarf-4 -O1
variant clang-dw5 clang -gdwarf-5 -O2
variant clang-dw5-zlib clang -gdwarf-5 -O0 -gz=zlib
variant clang-i686 clang --target=i686-linux-gnu -nostdlib -fuse-ld=lld -gdwarf-4 -O1
variant clang-aarch64 clang --target=aarch64-linux-gnu -nostdlib -fuse-ld=lld -gdwarf-5 -O1
variant clang-thumb clang --target=armv7a-linux-gnueabihf -mthumb -nostdlib -fuse-ld=lld -gdwarf-4 -O1
variant clang-aarch64be clang --target=aarch64_be-linux-gnu -nostdlib -fuse-ld=lld -gdwarf-5 -O1
variant clang-ppc32be clang --target=powerpc-linux-gnu -nostdlib -fuse-ld=lld -gdwarf-3 -O1
post zdebug gcc-dw4-O0 objcopy --compress-debug-sections=zlib-gnu
post zstd gcc-dw4-O2 objcopy --compress-debug-sections=zstd
post nosymtab gcc-dw5-O2 objcopy --strip-all
post nodebug gcc-dw4-O2 objcopy --strip-debug
# A relocatable object: debug sections with their relocations not applied.
gcc -c -g -O1 -I "$root/fuzz/seeds" "$root/fuzz/seeds/plain.c" -o "$seeds/gcc-rel-plain.o" 2>/dev/null && built=$((built + 1)) || true
echo "   $(ls "$seeds" | wc -l) seeds ($skipped variants not available here)"

largest=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
fuzz elf "$seeds" "$root/fuzz/elf.dict" $(( largest > 65536 ? largest : 65536 ))
