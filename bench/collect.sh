#!/usr/bin/env bash
# Collection benchmark: a generated HarmonyOS NEXT project of MODULES modules,
# each with a source map, a name cache and one shared object with debug
# information in each of the three ABI folders, collected by the `collect`
# tool (five collection jobs at once, each with up to five symbol jobs),
# against the same symbol jobs run one after another with `symbol-job`.
# Prints wall time, processor time (user + system) and peak resident memory.
#
#   bench/collect.sh
#
# Environment: MODULES (20), MAP_KB (size of each source map, 512),
# GEN_ARGS (arguments for gen_large_so.py; the default makes an object of a
# few MiB), COLLECT and SYMBOL_JOB (prebuilt tools; default: built here in
# Release mode).
set -euo pipefail
cd "$(dirname "$0")/.."
modules=${MODULES:-20}
map_kb=${MAP_KB:-512}
gen_args=${GEN_ARGS:---units 8 --instances 24 --records 400 --out build-bench/collect-object}
out_dir=build-bench
mkdir -p "$out_dir"
for tool in /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench/collect.sh: $tool is missing" >&2; exit 2; }
done

# --- the tools -----------------------------------------------------------------
collect=${COLLECT:-}
symbol_job=${SYMBOL_JOB:-}
if [ -z "$collect" ] || [ -z "$symbol_job" ]; then
  echo "== building collect and symbol-job (Release)" >&2
  cmake -S . -B "$out_dir/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >"$out_dir/configure.log" 2>&1 \
    || { tail -20 "$out_dir/configure.log" >&2; exit 2; }
  cmake --build "$out_dir/release" -j2 --target collect symbol-job >"$out_dir/build.log" 2>&1 \
    || { tail -30 "$out_dir/build.log" >&2; exit 2; }
  collect=${collect:-$out_dir/release/collect}
  symbol_job=${symbol_job:-$out_dir/release/symbol-job}
fi

# --- the object and the project ---------------------------------------------------
echo "== generating the object (cached)" >&2
# shellcheck disable=SC2086
object=$(python3 bench/gen_large_so.py $gen_args | tail -1)
[ -f "$object" ] || { echo "bench/collect.sh: no object at $object" >&2; exit 2; }

project=$PWD/$out_dir/collect-project  # absolute: relative paths are taken against the tool's folder
rm -rf "$project"
mkdir -p "$project/AppScope"
cat >"$project/AppScope/app.json5" <<JSON
{ app: { bundleName: 'com.bench.collect', versionName: '1.0.0',
         appEnvironments: [{ name: 'vantrel_build_id', value: 'bench' }] } }
JSON
abis=(arm64-v8a armeabi-v7a x86_64)
map_line=$(printf '%*s' 1023 '' | tr ' ' 'A')
{
  echo "{ modules: ["
  for ((m = 0; m < modules; m++)); do echo "  { name: 'mod$m', srcPath: './features/mod$m' },"; done
  echo "] }"
} >"$project/build-profile.json5"
for ((m = 0; m < modules; m++)); do
  dir=$project/features/mod$m
  release=$dir/build/default/cache/default/default@CompileArkTS/esmodule/release
  mkdir -p "$dir/src/main" "$release/obfuscation"
  echo "{ module: { name: 'mod$m', type: 'shared' } }" >"$dir/src/main/module.json5"
  echo "{ name: '@bench/mod$m' }" >"$dir/oh-package.json5"
  for ((k = 0; k < map_kb; k++)); do echo "$map_line"; done >"$release/sourceMaps.map"
  echo '{"mod":"'"$m"'"}' >"$release/obfuscation/nameCache.json"
  for abi in "${abis[@]}"; do
    mkdir -p "$dir/build/default/intermediates/libs/default/$abi"
    cp "$object" "$dir/build/default/intermediates/libs/default/$abi/libmod$m.so"
  done
done
objects=$((modules * ${#abis[@]}))
cat "$project"/features/*/build/default/intermediates/libs/default/*/*.so >/dev/null  # page cache

times=$(mktemp)
collected=$out_dir/collect-out
single=$out_dir/collect-single
trap 'rm -f "$times"; rm -rf "$collected" "$single"' EXIT

# --- the whole collection -------------------------------------------------------------
echo "== collecting $modules modules, $objects objects" >&2
rm -rf "$collected"
/usr/bin/time -f "%e %U %S %M" -o "$times" "$collect" --log-level=warn "$collected" "$project" >/dev/null
read -r cw cu cs cm <"$times"
symbols=$(find "$collected/hSymbol" -type f | wc -l)
[ "$symbols" -eq "$objects" ] || { echo "bench/collect.sh: $symbols symbol files, expected $objects" >&2; exit 1; }

# --- the same symbol jobs one after another ------------------------------------------
echo "== $objects single symbol jobs one after another" >&2
rm -rf "$single"
mkdir -p "$single"
sw=0 sc=0 sm=0
for so in "$project"/features/*/build/default/intermediates/libs/default/*/*.so; do
  abi=$(basename "$(dirname "$so")")
  /usr/bin/time -f "%e %U %S %M" -o "$times" "$symbol_job" "$so" "$abi" "$single/$(basename "$so").$abi.symbol" 2>/dev/null
  read -r e u s m <"$times"
  sw=$(awk -v a="$sw" -v b="$e" 'BEGIN { print a + b }')
  sc=$(awk -v a="$sc" -v u="$u" -v s="$s" 'BEGIN { print a + u + s }')
  [ "$m" -gt "$sm" ] && sm=$m
done

awk -v n="$modules" -v o="$objects" -v osize="$(stat -c %s "$object")" -v mapkb="$map_kb" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v cores="$(nproc)" \
    -v cw="$cw" -v cc="$(awk -v u="$cu" -v s="$cs" 'BEGIN { print u + s }')" -v cm="$cm" \
    -v sw="$sw" -v sc="$sc" -v sm="$sm" '
BEGIN {
  printf "project: %d modules, %d objects of %.1f MiB, source maps of %d KiB; %d cores, load average after: %s\n\n", n, o, osize / 1048576, mapkb, cores, load
  printf "| %-44s | %8s | %8s | %9s |\n", "run", "wall s", "cpu s", "peak MiB"
  printf "|----------------------------------------------|----------|----------|-----------|\n"
  printf "| %-44s | %8.2f | %8.2f | %9.1f |\n", "collect (whole project)", cw, cc, cm / 1024
  printf "| %-44s | %8.2f | %8.2f | %9.1f |\n", "symbol-job x " o " one after another (sum; max)", sw, sc, sm / 1024
  printf "\nwall: %.2fx of the serial sum; cpu: %.2fx; memory: %.2fx of one job\n", (sw > 0 ? cw / sw : 0), (sc > 0 ? cc / sc : 0), (sm > 0 ? cm / sm : 0)
}'
