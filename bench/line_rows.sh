#!/usr/bin/env bash
# Memory and time of one symbol job against the number of line rows: objects
# of ROWS_SMALL and ten times as many rows (bench/gen_line_rows.py, generated
# once into BENCH_DIR), each run by our driver and, when BASE_JOB names one,
# by an earlier build of it side by side; dd writing the symbol file's size in
# 1 MiB blocks is the floor. Prints wall time, processor time and peak
# resident memory with the ratios (large/small rows; ours/base; ours/dd).
#
#   bench/line_rows.sh
#
# Environment: SYMBOL_JOB (our driver; default: built here in Release mode),
# BASE_JOB (an earlier driver to compare with; optional), BENCH_DIR (default
# build-bench/line-rows; keep it outside the tree for large objects),
# ROWS_SMALL (default 2000000), REPEAT (runs per command, best kept; default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${REPEAT:-1}
small=${ROWS_SMALL:-2000000}
dir=${BENCH_DIR:-build-bench/line-rows}
mkdir -p "$dir"
for tool in /usr/bin/time python3 dd; do
  command -v "$tool" >/dev/null || { echo "bench/line_rows.sh: $tool is missing" >&2; exit 2; }
done

driver=${SYMBOL_JOB:-}
if [ -z "$driver" ]; then
  echo "== building symbol-job (Release)" >&2
  cmake -S . -B build-bench/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >build-bench/configure.log 2>&1 \
    || { tail -20 build-bench/configure.log >&2; exit 2; }
  cmake --build build-bench/release -j2 --target symbol-job >build-bench/build.log 2>&1 \
    || { tail -30 build-bench/build.log >&2; exit 2; }
  driver=build-bench/release/symbol-job
fi

for rows in "$small" $((small * 10)); do
  [ -s "$dir/rows-$rows.so" ] || python3 bench/gen_line_rows.py --rows "$rows" "$dir/rows-$rows.so" >&2
done

out=$(mktemp -d /dev/shm/vantrel-line-rows.XXXXXX)
times=$(mktemp)
trap 'rm -rf "$out" "$times"' EXIT

# measure NAME CMD...: best wall time of REPEAT runs, with its cpu and peak RSS.
declare -A wall cpu mem
measure() {
  local name=$1; shift
  local i e u s m best=""
  for ((i = 0; i < repeat; i++)); do
    rm -f "$out"/*
    /usr/bin/time -f "%e %U %S %M" -o "$times" "$@" >/dev/null 2>"$dir/$name.stderr" \
      || { echo "bench/line_rows.sh: '$*' failed" >&2; tail -5 "$dir/$name.stderr" >&2; exit 1; }
    read -r e u s m <"$times"
    if [ -z "$best" ] || awk -v a="$e" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$e; wall[$name]=$e; cpu[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }'); mem[$name]=$m
    fi
  done
}

echo "== measuring (load before: $(cut -d' ' -f1-3 /proc/loadavg))" >&2
declare -A bytes
for rows in "$small" $((small * 10)); do
  obj=$dir/rows-$rows.so
  cat "$obj" >/dev/null
  measure "ours-$rows" "$driver" "$obj" arm64-v8a "$out/sym"
  bytes[$rows]=$(stat -c %s "$out/sym")
  cp "$out/sym" "$dir/ours-$rows.sym"
  if [ -n "${BASE_JOB:-}" ]; then
    measure "base-$rows" "$BASE_JOB" "$obj" arm64-v8a "$out/sym"
    cmp -s "$out/sym" "$dir/ours-$rows.sym" || echo "bench/line_rows.sh: symbol files differ at $rows rows" >&2
  fi
  measure "dd-$rows" dd if=/dev/zero of="$out/floor" bs=1M count=$(( (bytes[$rows] + 1048575) / 1048576 )) status=none
done
rm -f "$dir"/ours-*.sym

printf 'load average after: %s\n\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-30s | %12s | %7s | %7s | %9s | %8s | %8s |\n' "command" "symbol MiB" "wall s" "cpu s" "peak MiB" "wall/dd" "mem/base"
printf '|--------------------------------|--------------|---------|---------|-----------|----------|----------|\n'
for rows in "$small" $((small * 10)); do
  for who in ours base dd; do
    key=$who-$rows
    [ -n "${wall[$key]:-}" ] || continue
    awk -v n="$who, $rows rows" -v b="${bytes[$rows]}" -v w="${wall[$key]}" -v c="${cpu[$key]}" -v m="${mem[$key]}" \
        -v dw="${wall[dd-$rows]}" -v bm="${mem[base-$rows]:-0}" \
      'BEGIN { printf "| %-30s | %12.1f | %7.2f | %7.2f | %9.1f | %8.2f | %8s |\n", n, b / 1048576, w, c, m / 1024,
               w / dw, (bm > 0 ? sprintf("%.2f", m / bm) : "-") }'
  done
done
awk -v s="${cpu[ours-$small]}" -v l="${cpu[ours-$((small * 10))]}" -v ms="${mem[ours-$small]}" -v ml="${mem[ours-$((small * 10))]}" \
  'BEGIN { printf "\nours, 10x rows: %.2fx the processor time (target <= 11), peak %.1f MiB (target < 128 MiB + names), %.1f MiB at 1x\n",
           (s > 0 ? l / s : 0), ml / 1024, ms / 1024 }'
