#!/usr/bin/env bash
# JSON5 reader benchmark: generates documents of a few MiB (bench/gen_json5.py)
# and prints, for each, the best time of one parse and the throughput, plus
# the peak memory of the whole run from /usr/bin/time.
#
#   bench/json5.sh [MIB]      size of each document, default 4
#
# Environment: REPEAT (parses per document, best kept; default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-4}
out_dir=build-bench
mkdir -p "$out_dir"
for tool in /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench/json5.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
echo "== building json5_parse (Release)" >&2
cmake -S . -B "$out_dir/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=ON \
  >"$out_dir/configure.log" 2>&1 || { tail -20 "$out_dir/configure.log" >&2; exit 2; }
cmake --build "$out_dir/release" -j2 --target json5_parse >"$out_dir/build.log" 2>&1 \
  || { tail -30 "$out_dir/build.log" >&2; exit 2; }
docs=$out_dir/json5-docs
python3 bench/gen_json5.py "$docs" "$mib"
for f in "$docs"/*.json5; do
  printf '%-14s ' "$(basename "$f")"
  /usr/bin/time -f '  peak RSS %M KiB' "$out_dir/release/bench/json5_parse" "$f" "${REPEAT:-5}" 2>&1 | tr '\n' ' '
  echo
done
