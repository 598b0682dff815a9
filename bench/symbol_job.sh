#!/usr/bin/env bash
# Symbol-job benchmark: on one large shared object, measures wall time and peak
# memory of our driver writing its symbol file to /dev/shm next to dd writing
# the same number of bytes there in 1 MiB blocks (the floor), optionally an
# earlier build of the driver and two line-table decoders writing to
# /dev/null, then prints a table with ratios to dd.
#
#   bench/symbol_job.sh [OBJECT]    default: the generated object (built and
#                                   cached by bench/gen_large_so.py)
#
# Environment: REPEAT (rounds, best wall time kept; default 3),
# SYMBOL_JOB (a prebuilt driver; default: built here in Release mode),
# BASE_JOB (an earlier build of the driver, measured side by side; its symbol
# file must be byte for byte the same), DECODERS=0 (leave out the two
# decoders and head), GEN_ARGS (extra arguments for gen_large_so.py).
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${REPEAT:-3}
base=${BASE_JOB:-}
decoders=${DECODERS:-1}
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

# Each command is a name and a command line; the rounds run them one after
# the other, round after round, so a change of the machine's load hits them
# alike. Per command the best wall time is kept, with that run's processor
# time (user + system) and peak resident memory.
declare -A wall cpu mem
order=()
add() {  # NAME CMD...: the command's words go to the array cmd_NAME
  local name=$1; shift
  declare -ga "cmd_$name"
  local -n words="cmd_$name"
  words=("$@")
  order+=("$name")
}
record() {  # NAME: folds the last run's figures in
  local name=$1 e u s m
  read -r e u s m <"$times"
  if [ -z "${wall[$name]:-}" ] || awk -v a="$e" -v b="${wall[$name]}" 'BEGIN { exit !(a < b) }'; then
    wall[$name]=$e; mem[$name]=$m; cpu[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
  fi
}
run() {  # NAME
  local name=$1
  local -n words="cmd_$name"
  rm -f "$sym" "$floor"
  if ! /usr/bin/time -f "%e %U %S %M" -o "$times" "${words[@]}" >/dev/null 2>"$out_dir/$name.stderr"; then
    echo "bench/symbol_job.sh: '${words[*]}' failed:" >&2
    tail -5 "$out_dir/$name.stderr" >&2
    exit 1
  fi
  record "$name"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== measuring ($repeat rounds, best wall time kept)" >&2
rm -f "$sym"
"$driver" "$object" arm64-v8a "$sym" 2>/dev/null
sym_size=$(stat -c %s "$sym")
sym_lines=$(wc -l <"$sym")
sym_sha=$(sha256sum "$sym" | cut -d' ' -f1)
base_sha=""
if [ -n "$base" ]; then
  rm -f "$sym"
  "$base" "$object" arm64-v8a "$sym" 2>/dev/null
  base_sha=$(sha256sum "$sym" | cut -d' ' -f1)
fi
blocks=$(( (sym_size + 1048575) / 1048576 ))
add ours "$driver" "$object" arm64-v8a "$sym"
[ -z "$base" ] || add base "$base" "$object" arm64-v8a "$sym"
add blocks dd if=/dev/zero of="$floor" bs=1M count="$blocks" status=none
if [ "$decoders" = 1 ]; then
  add dwarfdump llvm-dwarfdump --debug-line "$object"
  add readelf readelf --debug-dump=decodedline "$object"
  add floor sh -c "head -c $sym_size /dev/zero > $floor"
fi
for ((i = 0; i < repeat; i++)); do
  for name in "${order[@]}"; do run "$name"; done
done

# --- the table -----------------------------------------------------------------
awk -v obj="$object" -v osize="$(stat -c %s "$object")" -v info="$info" -v line="$line" \
    -v ssize="$sym_size" -v slines="$sym_lines" -v repeat="$repeat" -v load="$load" \
    -v base="$base" -v same="$([ "$base_sha" = "$sym_sha" ] && echo 1 || echo 0)" -v sha="$sym_sha" \
    -v ow="${wall[ours]}" -v oc="${cpu[ours]}" -v om="${mem[ours]}" \
    -v aw="${wall[base]:-0}" -v ac="${cpu[base]:-0}" -v am="${mem[base]:-0}" \
    -v dw="${wall[dwarfdump]:-0}" -v dc="${cpu[dwarfdump]:-0}" -v dm="${mem[dwarfdump]:-0}" \
    -v rw="${wall[readelf]:-0}" -v rc="${cpu[readelf]:-0}" -v rm="${mem[readelf]:-0}" \
    -v fw="${wall[floor]:-0}" -v fc="${cpu[floor]:-0}" -v fm="${mem[floor]:-0}" \
    -v bw="${wall[blocks]}" -v bc="${cpu[blocks]}" -v bm="${mem[blocks]}" '
function mib(b) { return b / 1048576 }
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
function row(name, w, c, m) {
  printf "| %-46s | %7.2f | %7.2f | %8.1f | %9s | %8s |\n", name, w, c, m / 1024, ratio(w, bw), ratio(c, bc)
}
BEGIN {
  printf "object: %s\n", obj
  printf "  file %.1f MiB; .debug_info %.1f MiB + .debug_line %.1f MiB = %.1f MiB\n", mib(osize), mib(info), mib(line), mib(info + line)
  printf "  symbol file %.1f MiB, %d lines, sha256 %s\n", mib(ssize), slines, sha
  printf "  load average before the runs: %s\n\n", load
  printf "| %-46s | %7s | %7s | %8s | %9s | %8s |\n", "command (best wall time of " repeat ")", "wall s", "cpu s", "peak MiB", "wall/dd", "cpu/dd"
  printf "|------------------------------------------------|---------|---------|----------|-----------|----------|\n"
  row("symbol-job -> /dev/shm", ow, oc, om)
  if (base != "") row("BASE_JOB symbol-job -> /dev/shm", aw, ac, am)
  row("dd bs=1M, SIZE bytes -> /dev/shm", bw, bc, bm)
  if (dw > 0) {
    row("llvm-dwarfdump --debug-line -> /dev/null", dw, dc, dm)
    row("readelf --debug-dump=decodedline -> /dev/null", rw, rc, rm)
    row("head -c SIZE /dev/zero -> /dev/shm", fw, fc, fm)
  }
  printf "\n"
  printf "target: at most 3x the time of dd bs=1M      %6.2fx  %s\n", (bw > 0 ? ow / bw : 0), (ow <= 3 * bw ? "met" : "MISSED")
  printf "target: peak memory at most 60 MB           %6.1f MB  %s\n", om * 1024 / 1e6, (om * 1024 <= 60e6 ? "met" : "MISSED")
  if (base != "") {
    printf "BASE_JOB: time %.2fx, peak memory %.2fx of ours; symbol files %s\n", (ow > 0 ? aw / ow : 0), (om > 0 ? am / om : 0), (same ? "byte for byte the same" : "DIFFER")
  }
}'
[ -z "$base" ] || [ "$base_sha" = "$sym_sha" ]
