#!/usr/bin/env bash
# Symbol-job benchmark: on one large shared object, measures wall time and peak
# memory of our driver writing its symbol file to /dev/shm, of two line-table
# decoders writing to /dev/null, and of writing a file of the symbol file's
# size to /dev/shm (the floor), then prints a table with ratios.
#
#   bench/symbol_job.sh [OBJECT]    default: the generated object (built and
#                                   cached by bench/gen_large_so.py)
#
# Environment: REPEAT (runs per command, best wall time kept; default 3),
# SYMBOL_JOB (a prebuilt driver; default: built here in Release mode),
# GEN_ARGS (extra arguments for gen_large_so.py).
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${REPEAT:-3}
out_dir=build-bench
mkdir -p "$out_dir"
for tool in /usr/bin/time llvm-dwarfdump readelf python3; do
  command -v "$tool" >/dev/null || { echo "bench/symbol_job.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

# --- the driver ----------------------------------------------------------------
driver=${SYMBOL_JOB:-}
if [ -z "$driver" ]; then
  echo "== building symbol-job (Release)" >&2
  cmake -S . -B "$out_dir/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >"$out_dir/configure.log" 2>&1 \
    || { tail -20 "$out_dir/configure.log" >&2; exit 2; }
  cmake --build "$out_dir/release" -j2 --target symbol-job >"$out_dir/build.log" 2>&1 \
    || { tail -30 "$out_dir/build.log" >&2; exit 2; }
  driver=$out_dir/release/symbol-job
fi
[ -x "$driver" ] || { echo "bench/symbol_job.sh: no driver at $driver" >&2; exit 2; }

# --- the object ----------------------------------------------------------------
if [ $# -ge 1 ]; then
  object=$1
else
  echo "== generating the object (cached; the first run takes minutes)" >&2
  # shellcheck disable=SC2086
  object=$(python3 bench/gen_large_so.py ${GEN_ARGS:-} | tail -1)
fi
[ -f "$object" ] || { echo "bench/symbol_job.sh: no object at $object" >&2; exit 2; }

section_size() {  # size of a section in bytes (0 when absent), from readelf -SW
  local hex
  hex=$(readelf -SW "$1" | awk -v s="$2" '{ sub(/^ *\[ *[0-9]+\] */, ""); if ($1 == s) { print $5; exit } }')
  echo $((16#${hex:-0}))
}
info=$(section_size "$object" .debug_info)
line=$(section_size "$object" .debug_line)

sym=/dev/shm/vantrel-bench-$$.sym
floor=/dev/shm/vantrel-bench-$$.floor
times=$(mktemp)
trap 'rm -f "$sym" "$floor" "$times"' EXIT
cat "$object" >/dev/null  # every command below reads it from the page cache

# measure NAME CMD... : runs CMD REPEAT times (stdout to /dev/null), records the
# best wall time with that run's processor time (user + system) and peak
# resident memory.
declare -A wall cpu mem
measure() {
  local name=$1; shift
  local best="" bestcpu="" bestmem="" i e u s m
  for ((i = 0; i < repeat; i++)); do
    rm -f "$sym" "$floor"
    if ! /usr/bin/time -f "%e %U %S %M" -o "$times" "$@" >/dev/null 2>"$out_dir/$name.stderr"; then
      echo "bench/symbol_job.sh: '$*' failed:" >&2
      tail -5 "$out_dir/$name.stderr" >&2
      exit 1
    fi
    read -r e u s m <"$times"
    if [ -z "$best" ] || awk -v a="$e" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$e; bestmem=$m; bestcpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  wall[$name]=$best
  cpu[$name]=$bestcpu
  mem[$name]=$bestmem
}

echo "== measuring ($repeat runs each, best wall time kept)" >&2
measure ours "$driver" "$object" arm64-v8a "$sym"
sym_size=$(stat -c %s "$sym")
sym_lines=$(wc -l <"$sym")
measure dwarfdump llvm-dwarfdump --debug-line "$object"
measure readelf readelf --debug-dump=decodedline "$object"
measure floor sh -c "head -c $sym_size /dev/zero > $floor"
# Not a target, for reading the table: the same bytes written in 1 MiB blocks,
# the block size of our writer (head writes in small blocks).
measure blocks sh -c "dd if=/dev/zero of=$floor bs=1M count=$(( (sym_size + 1048575) / 1048576 )) status=none"

# --- the table -----------------------------------------------------------------
awk -v obj="$object" -v osize="$(stat -c %s "$object")" -v info="$info" -v line="$line" \
    -v ssize="$sym_size" -v slines="$sym_lines" -v repeat="$repeat" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -v ow="${wall[ours]}" -v oc="${cpu[ours]}" -v om="${mem[ours]}" \
    -v dw="${wall[dwarfdump]}" -v dc="${cpu[dwarfdump]}" -v dm="${mem[dwarfdump]}" \
    -v rw="${wall[readelf]}" -v rc="${cpu[readelf]}" -v rm="${mem[readelf]}" \
    -v fw="${wall[floor]}" -v fc="${cpu[floor]}" -v fm="${mem[floor]}" \
    -v bw="${wall[blocks]}" -v bc="${cpu[blocks]}" -v bm="${mem[blocks]}" '
function mib(b) { return b / 1048576 }
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
function row(name, w, c, m) {
  printf "| %-46s | %7.2f | %7.2f | %8.1f | %9s | %8s |\n", name, w, c, m / 1024, ratio(w, ow), ratio(m, om)
}
BEGIN {
  printf "object: %s\n", obj
  printf "  file %.1f MiB; .debug_info %.1f MiB + .debug_line %.1f MiB = %.1f MiB\n", mib(osize), mib(info), mib(line), mib(info + line)
  printf "  symbol file %.1f MiB, %d lines; load average before the runs: %s\n\n", mib(ssize), slines, load
  printf "| %-46s | %7s | %7s | %8s | %9s | %8s |\n", "command (best wall time of " repeat ")", "wall s", "cpu s", "peak MiB", "wall/ours", "mem/ours"
  printf "|------------------------------------------------|---------|---------|----------|-----------|----------|\n"
  row("symbol-job -> /dev/shm", ow, oc, om)
  row("llvm-dwarfdump --debug-line -> /dev/null", dw, dc, dm)
  row("readelf --debug-dump=decodedline -> /dev/null", rw, rc, rm)
  row("head -c SIZE /dev/zero -> /dev/shm (floor)", fw, fc, fm)
  row("(dd bs=1M, SIZE bytes -> /dev/shm)", bw, bc, bm)
  faster = dw < rw ? dw : rw
  printf "\n"
  printf "target: >= 3x faster than the faster decoder  %6.2fx  %s\n", (ow > 0 ? faster / ow : 0), (faster >= 3 * ow ? "met" : "MISSED")
  printf "target: within 1.5x of the floor             %6.2fx  %s\n", (fw > 0 ? ow / fw : 0), (ow <= 1.5 * fw ? "met" : "MISSED")
  printf "target: peak memory below llvm-dwarfdump     %6.2fx  %s\n", (dm > 0 ? om / dm : 0), (om < dm ? "met" : "MISSED")
}'
