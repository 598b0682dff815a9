#!/usr/bin/env bash
# Benchmark of `release upload`: builds the program and the fake upload
# service (-DVANTREL_BENCH=ON), then measures
#   1. 1,000 small source maps against a service that answers after DELAY_MS:
#      wall time against the ideal of 1,000/5 round trips, and the service's
#      highest number of requests in flight;
#   2. peak memory (max RSS) for small maps alone and for the same maps plus
#      one BIG_MB map, to show that memory follows the bodies in flight and
#      not the total of all files.
# Usage: bench/release_upload.sh [build-dir]   (env: DELAY_MS=20 COUNT=1000 BIG_MB=200)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build-bench}")"
DELAY_MS="${DELAY_MS:-20}"
COUNT="${COUNT:-1000}"
BIG_MB="${BIG_MB:-200}"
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

"$BUILD/bench/fake_upload_server" --delay-ms "$DELAY_MS" >"$WORK/server.out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do grep -q listening "$WORK/server.out" 2>/dev/null && break; sleep 0.1; done
PORT="$(awk '/listening on/ {print $3}' "$WORK/server.out")"
[ -n "$PORT" ] || { echo "fake service did not start" >&2; cat "$WORK/server.out" >&2; exit 1; }
URL="http://127.0.0.1:$PORT"

cat >"$WORK/.vantrelclirc.toml" <<TOML
[auth]
token = 'bench-token'

[base]
app_name = 'bench'
app_token = 'bench-app'
beacon = '$URL'
product_type = 'web'
TOML

# Small maps of about 1 KiB, each with its script.
mkdir -p "$WORK/small/js"
python3 - "$WORK/small/js" "$COUNT" <<'PY'
import sys, os
d, n = sys.argv[1], int(sys.argv[2])
body = '{"version":3,"sources":["src/m%d.ts"],"names":[],"mappings":"' + 'AAAA;' * 180 + '"}'
for i in range(n):
    with open(os.path.join(d, "m%04d.js" % i), "w") as f:
        f.write("console.log(%d);\n//# sourceMappingURL=m%04d.js.map\n" % (i, i))
    with open(os.path.join(d, "m%04d.js.map" % i), "w") as f:
        f.write(body % i)
PY

stat_field() { python3 -c "import json,sys,urllib.request; print(json.load(urllib.request.urlopen(sys.argv[1]))[sys.argv[2]])" "$URL/stats" "$1"; }
reset_stats() { python3 -c "import sys,urllib.request; urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=b''))" "$URL/reset" >/dev/null; }

# run <label> <dir>: one measured upload; prints wall seconds and max RSS.
run() {
  reset_stats
  (cd "$WORK" && "$TIME" -v "$BUILD/vantrel-cli" release upload --sourcemap bench "$2" >"$WORK/$1.out" 2>"$WORK/$1.err") || {
    echo "run $1 failed" >&2; tail -20 "$WORK/$1.err" >&2; exit 1; }
  local wall rss cpu
  wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$WORK/$1.err")"
  cpu="$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2fs", u+s}' "$WORK/$1.err")"
  rss="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/$1.err")"
  local fails
  fails="$(grep -c '| fail ' "$WORK/$1.out" || true)"
  printf '%-10s files=%-5s requests=%-5s max-in-flight=%-2s failed=%-3s wall=%-8s cpu=%-7s maxRSS=%s KiB\n' \
    "$1" "$(grep -c '^/' "$WORK/$1.out")" "$(stat_field requests)" \
    "$(stat_field maxConcurrent)" "$fails" "$wall" "$cpu" "$rss"
}

ideal_ms=$(( (COUNT + 4) / 5 * DELAY_MS ))
echo "release upload of $COUNT small maps, service delay ${DELAY_MS} ms; ideal with 5 in flight: ${ideal_ms} ms"
run small "$WORK/small"

mkdir -p "$WORK/mixed"
cp -r "$WORK/small/js" "$WORK/mixed/js"
head -c "$((BIG_MB * 1024 * 1024))" /dev/zero | tr '\0' 'a' >"$WORK/mixed/big.js.map"
echo "same maps plus one ${BIG_MB} MiB map:"
run mixed "$WORK/mixed"
