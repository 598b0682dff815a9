#!/usr/bin/env bash
# Windows build against Linux build: the symbol job on one large shared
# object, run natively and as the cross-built .exe under wine64 on the same
# machine (Wine's own cost is part of the ratio). Prints best wall time,
# processor time and peak memory of each and the ratio.
#
#   bench/windows.sh [OBJECT]    default: the object bench/gen_large_so.py
#                                makes (GEN_ARGS passes its options)
#
# Environment: REPEAT (runs per command, best wall time kept; default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${REPEAT:-3}
out_dir=build-bench
mkdir -p "$out_dir"

echo "== building symbol-job (Linux, Release)" >&2
cmake -S . -B "$out_dir/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >"$out_dir/configure.log" 2>&1
cmake --build "$out_dir/release" -j2 --target symbol-job >"$out_dir/build.log" 2>&1
native=$out_dir/release/symbol-job

echo "== building symbol-job.exe (Windows, Release)" >&2
BUILD_DIR=$out_dir/windows VANTREL_WIN_TARGETS="vantrel-cli symbol-job" scripts/build-windows.sh \
  -DCMAKE_BUILD_TYPE=Release -DVANTREL_TOOLS=ON >"$out_dir/windows-build.log" 2>&1 \
  || { tail -20 "$out_dir/windows-build.log" >&2; exit 2; }
exe=$(find "$out_dir/windows" -name symbol-job.exe -print -quit)
[ -n "$exe" ] || { echo "bench/windows.sh: no symbol-job.exe" >&2; exit 2; }

if [ $# -ge 1 ]; then
  object=$1
else
  # shellcheck disable=SC2086
  object=$(python3 bench/gen_large_so.py ${GEN_ARGS:-} | tail -1)
fi

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$PWD/$out_dir/wineprefix}
setsid wineserver -p </dev/null >/dev/null 2>&1 &
sym=/dev/shm/vantrel-bench-$$.sym
times=$(mktemp)
trap 'rm -f "$sym" "$times"; wineserver -k >/dev/null 2>&1 || true' EXIT
"$wine" "$exe" >/dev/null 2>&1 </dev/null || true  # the prefix exists before timing
cat "$object" >/dev/null

declare -A wall cpu mem
measure() {
  local name=$1; shift
  local best="" e u s m
  for ((i = 0; i < repeat; i++)); do
    rm -f "$sym"
    /usr/bin/time -f "%e %U %S %M" -o "$times" "$@" </dev/null >/dev/null 2>"$out_dir/$name.stderr" \
      || { echo "bench/windows.sh: '$*' failed" >&2; tail -5 "$out_dir/$name.stderr" >&2; exit 1; }
    read -r e u s m <"$times"
    if [ -z "$best" ] || awk -v a="$e" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$e; mem[$name]=$m; cpu[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  wall[$name]=$best
}
measure linux "$native" "$object" arm64-v8a "$sym"
linux_size=$(stat -c %s "$sym")
# Wine's peak memory is that of the wine loader process that runs the .exe.
measure windows "$wine" "$exe" "$(winepath -w "$object")" arm64-v8a "$(winepath -w "$sym")"
windows_size=$(stat -c %s "$sym")

printf 'object: %s (%.1f MiB); symbol file %d bytes (Linux) / %d bytes (Windows)\n' \
  "$object" "$(awk -v b="$(stat -c %s "$object")" 'BEGIN { print b / 1048576 }')" "$linux_size" "$windows_size"
printf '| %-32s | %7s | %7s | %8s |\n' "command (best of $repeat)" "wall s" "cpu s" "peak MiB"
printf '|----------------------------------|---------|---------|----------|\n'
for n in linux windows; do
  printf '| %-32s | %7.2f | %7.2f | %8.1f |\n' "symbol-job ($n)" "${wall[$n]}" "${cpu[$n]}" "$(awk -v k="${mem[$n]}" 'BEGIN { print k / 1024 }')"
done
awk -v w="${wall[windows]}" -v l="${wall[linux]}" 'BEGIN { printf "wall time, Windows under Wine / Linux: %.2fx\n", (l > 0 ? w / l : 0) }'
