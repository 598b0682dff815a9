#!/usr/bin/env bash
# Where the symbol job spends its time: runs the driver (RelWithDebInfo, so
# the profile has names) under valgrind's callgrind on a mid-size generated
# object and prints the functions with the most instructions; with perf
# present, also samples a run on the large benchmark object.
#
#   bench/profile_symbol_job.sh [callgrind|perf|both]     default: both
#
# Environment: MID_ARGS (gen_large_so.py arguments for the mid-size object,
# default "--units 8"), TOP (rows shown, default 25).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-both}
top=${TOP:-25}
out_dir=build-bench
mkdir -p "$out_dir"

echo "== building symbol-job (RelWithDebInfo)" >&2
cmake -S . -B "$out_dir/profile" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer" >"$out_dir/profile-configure.log" 2>&1 \
  || { tail -20 "$out_dir/profile-configure.log" >&2; exit 2; }
cmake --build "$out_dir/profile" -j2 --target symbol-job >"$out_dir/profile-build.log" 2>&1 \
  || { tail -30 "$out_dir/profile-build.log" >&2; exit 2; }
driver=$out_dir/profile/symbol-job
sym=/dev/shm/vantrel-profile-$$.sym
trap 'rm -f "$sym"' EXIT

if [ "$mode" = callgrind ] || [ "$mode" = both ]; then
  command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 2; }
  # shellcheck disable=SC2086
  mid=$(python3 bench/gen_large_so.py --out "$out_dir/mid" ${MID_ARGS:---units 8} | tail -1)
  out=$out_dir/callgrind.out
  echo "== callgrind on $mid" >&2
  valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$mid" arm64-v8a "$sym" \
    >/dev/null 2>"$out_dir/callgrind.log"
  echo "symbol file: $(stat -c %s "$sym") bytes, $(wc -l <"$sym") lines"
  echo "-- exclusive instructions"
  callgrind_annotate --threshold=99 "$out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | grep -v 'PROGRAM TOTALS' | head -"$top"
  echo "-- inclusive instructions"
  callgrind_annotate --inclusive=yes --threshold=99 "$out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | grep -v 'PROGRAM TOTALS' | head -"$top"
fi

if [ "$mode" = perf ] || [ "$mode" = both ]; then
  if ! command -v perf >/dev/null || ! perf stat -e task-clock true >/dev/null 2>&1; then
    echo "== perf is not usable here; skipped" >&2
    exit 0
  fi
  # shellcheck disable=SC2086
  large=$(python3 bench/gen_large_so.py ${GEN_ARGS:-} | tail -1)
  data=$out_dir/perf.data
  echo "== perf on $large" >&2
  cat "$large" >/dev/null
  perf record -q -F 2000 -g -o "$data" "$driver" "$large" arm64-v8a "$sym" >/dev/null 2>"$out_dir/perf.log"
  echo "-- perf: self time by symbol"
  perf report -i "$data" --no-children --sort dso,symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -"$top"
fi
