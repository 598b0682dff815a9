#!/usr/bin/env bash
# Benchmark of `upload`: one normal path holding a BUNDLE_MB source map is
# collected, zipped and uploaded to the local fake service (built with
# -DVANTREL_BENCH=ON). Prints the wall time, the peak memory (max RSS) of the
# run and the bytes of the bundle that the service received, which must equal
# the bundle's size. Peak memory must not follow the bundle's size.
# Usage: bench/upload.sh [build-dir]   (env: BUNDLE_MB=2048)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build-bench}")"
BUNDLE_MB="${BUNDLE_MB:-2048}"
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "needs GNU time (package 'time')" >&2; exit 1; }

if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DVANTREL_BENCH=ON >/dev/null   # an existing build keeps its settings
else
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target vantrel-cli fake_upload_server >/dev/null

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$BUILD/bench/fake_upload_server" >"$WORK/server.out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do grep -q listening "$WORK/server.out" 2>/dev/null && break; sleep 0.1; done
PORT="$(awk '/listening on/ {print $3}' "$WORK/server.out")"
[ -n "$PORT" ] || { echo "fake service did not start" >&2; cat "$WORK/server.out" >&2; exit 1; }
URL="http://127.0.0.1:$PORT"

# The map's bytes: a repeated line, written once (not sparse, so every stage
# really reads and writes them).
mkdir -p "$WORK/maps"
python3 - "$WORK/maps/big.sourcemap.map" "$BUNDLE_MB" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
line = (b'{"version":3,"mappings":"' + b"AAAA;" * 200 + b'"}\n')
block = line * (1024 * 1024 // len(line) + 1)
block = block[:1024 * 1024]
with open(path, "wb") as f:
    for _ in range(mb):
        f.write(block)
PY

(cd "$WORK" && "$TIME" -v "$BUILD/vantrel-cli" upload --platform harmonyosnext --sourcemap \
   --app-version 1.0.0 --build-id bench --module m --package p \
   --beacon "$URL" --token bench-token --app-token bench-app \
   --output "$WORK/out" "$WORK/maps" >"$WORK/run.out" 2>"$WORK/run.err") || {
  echo "upload failed" >&2; tail -20 "$WORK/run.err" >&2; exit 1; }
grep -q "bundle file uploaded" "$WORK/run.err" || { echo "bundle not uploaded" >&2; tail -20 "$WORK/run.err" >&2; exit 1; }

BUNDLE="$WORK/out/VantrelSymbol&1.0.0&bench.zip"
received="$(python3 -c "import json,sys,urllib.request; print(json.load(urllib.request.urlopen(sys.argv[1]))['bytes'])" "$URL/stats")"
wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$WORK/run.err")"
rss="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/run.err")"
printf 'upload of a %s MiB bundle: bundle=%s bytes received=%s wall=%s maxRSS=%s KiB\n' \
  "$BUNDLE_MB" "$(stat -c %s "$BUNDLE")" "$received" "$wall" "$rss"
