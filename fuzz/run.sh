#!/usr/bin/env bash
# Builds the ELF fuzzer with clang (ASan + UBSan + libFuzzer), builds a seed
# corpus of small shared objects (several compilers, DWARF versions 2 to 5,
# compressed and plain debug sections, 32/64-bit, both byte orders, stripped
# and build-ID variants) and fuzzes for a fixed time.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#                                SECONDS default 300, per target; exits
#                                non-zero when a crash, hang, leak or runaway
#                                allocation was found
#
# Targets: elf (the default), json (service answers), config (configuration
# files), unzip (archive extraction into a scratch folder), json5 (the JSON5
# reader), or all. Each
# target keeps its corpus and findings apart (build-fuzz/corpus and
# build-fuzz/artifacts for elf, corpus-NAME and artifacts-NAME for the others).
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_CXX (a clang++ of
# version 16 or newer; found automatically), FUZZ_ARGS (extra libFuzzer flags).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(elf)
if [ "${targets[*]}" = all ]; then targets=(elf json config unzip json5); fi
for t in "${targets[@]}"; do
  case $t in elf|json|config|unzip|json5) ;; *) echo "fuzz/run.sh: unknown target $t (elf, json, config, unzip, json5, all)" >&2; exit 2 ;; esac
done
want() { local t; for t in "${targets[@]}"; do [ "$t" = "$1" ] && return 0; done; return 1; }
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
fuzzers=()
for t in "${targets[@]}"; do fuzzers+=("${t}_fuzzer"); done
echo "== building ${fuzzers[*]} with $cxx"
# Through ccache, as the other builds.
# shellcheck source=scripts/lib/ccache.sh
. scripts/lib/ccache.sh
ccache_launcher "$root"
CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 || { tail -30 "$build/configure.log" >&2; exit 2; }
if ! cmake --build "$build" -j2 --target "${fuzzers[@]}" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  exit 2
fi

# fuzz_one NAME CORPUS ARTIFACTS LOG MAX_LEN SEEDS [LIBFUZZER FLAGS...]: one
# target for the given time; a finding sets the exit status to 1.
overall=0
fuzz_one() {
  local name=$1 corpus=$2 artifacts=$3 log=$4 max_len=$5 seed_dir=$6; shift 6
  mkdir -p "$corpus" "$artifacts"
  local before after status=0
  before=$(find "$artifacts" -type f | wc -l)
  echo "== fuzzing $name for ${seconds}s (corpus $corpus, findings in $artifacts)"
  ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
  "$build/fuzz/${name}_fuzzer" "$corpus" "$seed_dir" "$@" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len="$max_len" -artifact_prefix="$artifacts/" -print_final_stats=1 ${FUZZ_ARGS:-} \
    >"$log" 2>&1 || status=$?
  grep -E '^(stat::|Done|#[0-9]+.*DONE)' "$log" | tail -12 || true
  after=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
    echo "== FINDING in $name (status $status); see $log and $artifacts:" >&2
    grep -m1 -A25 -E 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error:|SUMMARY|_fuzzer: ' "$log" >&2 || tail -40 "$log" >&2
    ls -t "$artifacts" | head -5 >&2
    overall=1
  else
    echo "== no findings in $name"
  fi
}

if want elf; then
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
# Overlapping compressed sections: in copies of the compressed seeds, the
# other debug sections point at the stream of the first compressed one; and a
# small object whose symbol table, string table and debug sections all point
# at one stream of zeros that each may inflate alone but not all together.
python3 - "$seeds" <<'PY' && built=$((built + 1)) || skipped=$((skipped + 1))
import glob, os, struct, sys, zlib
seeds = sys.argv[1]
def headers(img):
    shoff, = struct.unpack_from("<Q", img, 40)
    shnum, shstrndx = struct.unpack_from("<HH", img, 60)
    names_off, = struct.unpack_from("<Q", img, shoff + shstrndx * 64 + 24)
    out = []
    for i in range(shnum):
        at = shoff + i * 64
        name, = struct.unpack_from("<I", img, at)
        end = img.index(b"\0", names_off + name)
        out.append((img[names_off + name:end].decode("latin-1"), at))
    return out
for path in sorted(glob.glob(os.path.join(seeds, "*zlib*.so")) + glob.glob(os.path.join(seeds, "zstd-*.so"))):
    img = bytearray(open(path, "rb").read())
    if img[4] != 2 or img[5] != 1:
        continue
    hs = headers(img)
    comp = [(n, at) for n, at in hs if n.startswith(".debug") and struct.unpack_from("<Q", img, at + 8)[0] & 0x800]
    if len(comp) < 2:
        continue
    flags_off_size = img[comp[0][1] + 8:comp[0][1] + 16], img[comp[0][1] + 24:comp[0][1] + 40]
    for _, at in comp[1:]:
        img[at + 8:at + 16] = flags_off_size[0]
        img[at + 24:at + 40] = flags_off_size[1]
    open(os.path.join(seeds, "overlap-" + os.path.basename(path)), "wb").write(img)
# From scratch: 8 KiB of code and eight sections over one stream.
declared = 512 << 10
stream = struct.pack("<IIQQ", 1, 0, declared, 1) + zlib.compress(bytes(declared), 9)
names = [".text", ".note.gnu.build-id", ".symtab", ".strtab", ".debug_info", ".debug_abbrev",
         ".debug_line", ".debug_str", ".debug_line_str", ".debug_str_offsets", ".shstrtab"]
shstr = b"\0" + b"".join(n.encode() + b"\0" for n in names)
body = bytearray(64)
text_off = len(body); body += b"\x90" * 8192
note_off = len(body); body += bytes(range(32))
stream_off = len(body); body += stream
shstr_off = len(body); body += shstr
while len(body) % 8: body += b"\0"
shoff = len(body)
def sh(name, typ, flags, off, size, link=0, entsize=0):
    return struct.pack("<IIQQQQIIQQ", name, typ, flags, 0, off, size, link, 0, 1, entsize)
name_at = {n: shstr.index(n.encode() + b"\0", 1 if n != ".text" else 0) for n in names}
hdrs = sh(0, 0, 0, 0, 0)
hdrs += sh(name_at[".text"], 1, 6, text_off, 8192)
hdrs += sh(name_at[".note.gnu.build-id"], 7, 2, note_off, 32)
hdrs += sh(name_at[".symtab"], 2, 0x800, stream_off, len(stream), 4, 24)
for n in names[3:-1]:
    hdrs += sh(name_at[n], 1, 0x800, stream_off, len(stream))
hdrs += sh(name_at[".shstrtab"], 3, 0, shstr_off, len(shstr))
body += hdrs
ehdr = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
ehdr += struct.pack("<HHIQQQIHHHHHH", 3, 183, 1, 0, 0, shoff, 0, 64, 0, 0, 64, len(names) + 1, len(names))
body[0:64] = ehdr
open(os.path.join(seeds, "overlap-shared-stream.so"), "wb").write(body)
PY
echo "   $(ls "$seeds" | wc -l) seeds ($skipped variants not available here)"


largest=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
fuzz_one elf "$build/corpus" "$build/artifacts" "$build/fuzz.log" $(( largest > 65536 ? largest : 65536 )) "$seeds" \
  -dict="$root/fuzz/elf.dict"
fi

if want json; then
  fuzz_one json "$build/corpus-json" "$build/artifacts-json" "$build/fuzz-json.log" 65536 "$root/fuzz/seeds/json"
fi

if want config; then
  fuzz_one config "$build/corpus-config" "$build/artifacts-config" "$build/fuzz-config.log" 16384 "$root/fuzz/seeds/config"
fi

if want unzip; then
  # Seed archives are made here: entries in folders, names that try to leave
  # the destination, link and device entries, empty and stored entries.
  zseeds=$build/seeds-unzip
  mkdir -p "$zseeds"
  python3 - "$zseeds" <<'PY'
import stat, sys, zipfile
out = sys.argv[1]
def make(name, entries):
    with zipfile.ZipFile(f"{out}/{name}.zip", "w") as z:
        for entry, data, mode, method in entries:
            info = zipfile.ZipInfo(entry)
            info.compress_type = method
            if mode:
                info.create_system = 3
                info.external_attr = mode << 16
            z.writestr(info, data)
D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
make("plain", [("app.js.map", b'{"version":3}', 0o100644, D), ("js/", b"", 0o40755, S), ("js/app.js", b"x", 0, S)])
make("escape", [("../up.map", b"u", 0, S), ("/abs.map", b"a", 0, S), ("a\\..\\..\\b.map", b"b", 0, S),
                ("d/../../c.map", b"c", 0, D)])
make("links", [("l", b"../../outside", stat.S_IFLNK | 0o777, S), ("l/x.map", b"x", 0, S),
               ("dev", b"", stat.S_IFCHR | 0o600, S), ("suid", b"s", 0o104755, S)])
make("empty", [])
PY
  fuzz_one unzip "$build/corpus-unzip" "$build/artifacts-unzip" "$build/fuzz-unzip.log" 65536 "$zseeds"
fi

if want json5; then
  # Inputs up to 64 KiB: enough for deep nesting, long strings and numbers.
  fuzz_one json5 "$build/corpus-json5" "$build/artifacts-json5" "$build/fuzz-json5.log" 65536 \
    "$root/fuzz/json5-seeds" -dict="$root/fuzz/json5.dict"
fi

exit $overall
