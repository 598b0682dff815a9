#!/usr/bin/env bash
# Zip bundle writer beyond 4 GiB: packs a tree holding one file larger than
# 4 GiB (sparse, with real bytes at both ends; reading it is still a real
# read) followed by small entries that start past 4 GiB, checks the archive
# with unzip -t and Python's zipfile (the 64-bit fields included), and
# compares the writer's wall time with cat of the same files to /dev/null
# and to a file on the same file system.
#
#   bench/zip_large.sh
#
# Environment: SIZE_MB (size of the large file in MiB; default 4200),
# WORK (scratch directory, removed at the end; default build-bench/zip-large),
# ZIP_DIR (a prebuilt zip-dir driver; default: built here in Release mode).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${SIZE_MB:-4200}
out_dir=build-bench
work=${WORK:-$out_dir/zip-large}
for tool in /usr/bin/time unzip python3; do
  command -v "$tool" >/dev/null || { echo "bench/zip_large.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
mkdir -p "$out_dir"

# --- the driver ----------------------------------------------------------------
driver=${ZIP_DIR:-}
if [ -z "$driver" ]; then
  echo "== building zip-dir (Release)" >&2
  cmake -S . -B "$out_dir/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >"$out_dir/configure.log" 2>&1 \
    || { tail -20 "$out_dir/configure.log" >&2; exit 2; }
  cmake --build "$out_dir/release" -j2 --target zip-dir >"$out_dir/build.log" 2>&1 \
    || { tail -30 "$out_dir/build.log" >&2; exit 2; }
  driver=$out_dir/release/zip-dir
fi
[ -x "$driver" ] || { echo "bench/zip_large.sh: no driver at $driver" >&2; exit 2; }

# --- the tree ------------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work/src/hSymbol" "$work/src/nameCache"
trap 'rm -rf "$work"' EXIT
big=$work/src/hSymbol/big.sym
truncate -s "${size_mb}M" "$big"
head -c 1048576 /dev/urandom | dd of="$big" conv=notrunc status=none
head -c 1048576 /dev/urandom | dd of="$big" bs=1M seek=$((size_mb - 1)) conv=notrunc status=none
echo '{"version":3}' >"$work/src/hSymbol/late.map"   # header past 4 GiB
echo '{}' >"$work/src/nameCache/names.json"          # so is this one
big_bytes=$(stat -c %s "$big")
total_bytes=$(du -cb --apparent-size "$work/src" | tail -1 | cut -f1)

zip=$work/bundle.zip
copy=$work/copy.bin
times=$work/times

# measure NAME CMD... : wall and processor seconds of one run.
measure() {
  local name=$1; shift
  sync
  /usr/bin/time -f "%e %U %S" -o "$times" "$@"
  read -r wall user sys <"$times"
  printf '%s\t%s\t%s\n' "$name" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" >>"$work/results"
}
: >"$work/results"
files=("$big" "$work/src/hSymbol/late.map" "$work/src/nameCache/names.json")
measure "cat > /dev/null" sh -c 'cat "$@" >/dev/null' sh "${files[@]}"
measure "cat > file" sh -c 'f=$1; shift; cat "$@" >"$f"' sh "$copy" "${files[@]}"
rm -f "$copy"
measure "zip-dir" "$driver" "$work/src" "$zip"
zip_bytes=$(stat -c %s "$zip")

# --- the checks ----------------------------------------------------------------
echo "== unzip -t" >&2
unzip -tq "$zip"
echo "== python zipfile" >&2
python3 tests/fixtures/zip/zip_fields.py "$zip" >"$work/fields.json"
python3 - "$work/fields.json" "$big_bytes" <<'PY'
import json, sys
f = json.load(open(sys.argv[1]))
big = int(sys.argv[2])
e = {x['name']: x for x in f['entries']}
b = e['hSymbol/big.sym']
assert b['size'] == big and b['csize'] == big, b['size']
assert b['extract_version'] == 45 and b['local']['version'] == 20
assert b['descriptor']['length'] == 24 and b['descriptor']['usize'] == big
assert b['extra'].startswith('5554050001') and b['extra'][18:26] == '01001000', b['extra']  # zip64 extra: two sizes
late = e['hSymbol/late.map']
assert late['header_offset'] > 0xFFFFFFFF and late['extract_version'] == 20
assert late['extra'][18:26] == '01000800', late['extra']  # zip64 extra with the offset only
z = f['zip64_end']
assert z is not None and z['entries'] == len(f['entries']) and z['cd_offset'] > 0xFFFFFFFF
assert f['eocd']['cd_offset'] == 0xFFFFFFFF and f['eocd']['entries'] == len(f['entries'])
print('zip64 fields: big entry version 45, 64-bit sizes and descriptor; '
      'late entries offset-only zip64 extra; zip64 end record with %d entries' % z['entries'])
PY

# --- the table -----------------------------------------------------------------
echo
echo "tree: $total_bytes bytes ($big_bytes in one sparse file); archive: $zip_bytes bytes"
printf '| %-16s | %8s | %8s | %10s |\n' run "wall s" "CPU s" "MiB/s"
printf '|%s|%s|%s|%s|\n' "------------------" "----------" "----------" "------------"
while IFS=$'\t' read -r name wall cpu; do
  rate=$(awk -v b="$total_bytes" -v w="$wall" 'BEGIN { if (w > 0) printf "%.0f", b / 1048576 / w; else print "-" }')
  printf '| %-16s | %8s | %8s | %10s |\n' "$name" "$wall" "$cpu" "$rate"
done <"$work/results"
