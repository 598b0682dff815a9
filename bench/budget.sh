#!/usr/bin/env bash
# Memory-budget benchmark: 25 shared objects with many DWARF line rows, in
# five normal paths of five (five collection jobs of five symbol jobs each),
# collected by `upload --no-upload --symbol` with the run's memory budget
# large enough for every job at once, and with smaller budgets. Prints wall
# time, processor time (user + system) and peak resident memory of each run
# (/usr/bin/time), and checks that every run wrote the same bundle entries.
#
#   bench/budget.sh [build-dir]
#
# Environment: ROWS (line rows per object, 1500000), BUDGETS_MB (budgets to
# try besides the unbounded run, "512 256"), REPEAT (runs per setting, best
# wall time kept; 1).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build-bench/release}")"
ROWS=${ROWS:-1500000}
BUDGETS_MB=${BUDGETS_MB:-512 256}
REPEAT=${REPEAT:-1}
TIME=/usr/bin/time
for tool in "$TIME" python3 unzip; do
  command -v "$tool" >/dev/null || { echo "bench/budget.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

if [ ! -x "$BUILD/vantrel-cli" ]; then
  echo "== building vantrel-cli (Release) in $BUILD" >&2
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j2 --target vantrel-cli >/dev/null
fi
CLI=$BUILD/vantrel-cli

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

echo "== generating 25 objects of $ROWS rows" >&2
abis=(arm64-v8a armeabi-v7a x86_64)
python3 "$ROOT/bench/gen_line_rows.py" --rows "$ROWS" --shuffle "$WORK/object.so" >/dev/null
paths=()
for ((p = 0; p < 5; p++)); do
  paths+=("$WORK/src/path$p")
  for ((o = 0; o < 5; o++)); do
    n=$((p * 5 + o))
    abi=${abis[$((n % 3))]}
    mkdir -p "$WORK/src/path$p/$abi"
    cp "$WORK/object.so" "$WORK/src/path$p/$abi/lib$n.so"
  done
done
object_mib=$(awk -v s="$(stat -c %s "$WORK/object.so")" 'BEGIN { printf "%.1f", s / 1048576 }')

# run NAME BUDGET_MB: collects the 25 objects with that budget; records the
# best wall time of REPEAT runs, its processor time and peak memory.
declare -A wall cpu mem
run() {
  local name=$1 mb=$2 best="" i e u s m
  for ((i = 0; i < REPEAT; i++)); do
    rm -rf "$WORK/out-$name"
    if ! VANTREL_MEMORY_BUDGET_MB=$mb "$TIME" -f "%e %U %S %M" -o "$WORK/time" \
        "$CLI" upload --platform harmonyosnext --no-upload --symbol --module entry --package app \
        --app-version 1.0.0 --build-id bench --beacon http://127.0.0.1 --token none --app-token none \
        --output "$WORK/out-$name" "${paths[@]}" >/dev/null 2>"$WORK/$name.log"; then
      echo "bench/budget.sh: the run with $mb MiB failed:" >&2
      tail -5 "$WORK/$name.log" >&2
      exit 1
    fi
    read -r e u s m <"$WORK/time"
    if [ -z "$best" ] || awk -v a="$e" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$e; mem[$name]=$m; cpu[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  wall[$name]=$best
  # Every setting must write the same symbol files.
  (cd "$WORK/out-$name" && unzip -qq -o ./*.zip -d unpacked && cd unpacked && find . -type f -print0 | sort -z | xargs -0 sha256sum) \
    >"$WORK/$name.sums"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
run unbounded 1048576
names=(unbounded)
for mb in $BUDGETS_MB; do
  run "b$mb" "$mb"
  names+=("b$mb")
  cmp -s "$WORK/unbounded.sums" "$WORK/b$mb.sums" || { echo "bench/budget.sh: the bundle differs with $mb MiB" >&2; exit 1; }
done

echo "25 objects of $object_mib MiB ($ROWS rows each); load average before the runs: $load"
echo
printf "| %-22s | %7s | %7s | %9s |\n" "budget" "wall s" "cpu s" "peak MiB"
printf "|------------------------|---------|---------|-----------|\n"
for name in "${names[@]}"; do
  label=$([ "$name" = unbounded ] && echo "1 TiB (every job at once)" || echo "${name#b} MiB")
  printf "| %-22s | %7.2f | %7.2f | %9.1f |\n" "$label" "${wall[$name]}" "${cpu[$name]}" "$(awk -v m="${mem[$name]}" 'BEGIN { print m / 1024 }')"
done
