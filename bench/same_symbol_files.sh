#!/usr/bin/env bash
# Runs two builds of the symbol-job driver on the same objects and checks
# that each writes the same symbol file, the same log lines (times left out)
# and ends with the same exit status; prints the peak RSS of both
# (/usr/bin/time). Exit status 1 when any object differs.
#
#   bench/same_symbol_files.sh BASE_JOB [OBJECT...]
#
# BASE_JOB is an earlier build of build/symbol-job; NEW_JOB (default
# build/symbol-job) is compared with it. Without objects: the fixture objects
# the tests built (build/tests/elf_fixtures) and objects whose compile units
# share one line table from many folders (bench/gen_shared_line_table.py).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/same_symbol_files.sh BASE_JOB [OBJECT...]" >&2; exit 2; }
base=$1
shift
new=${NEW_JOB:-build/symbol-job}
for tool in /usr/bin/time python3 perl "$base" "$new"; do
  command -v "$tool" >/dev/null || { echo "bench/same_symbol_files.sh: $tool is missing" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

objects=("$@")
if [ ${#objects[@]} -eq 0 ]; then
  objects=(build/tests/elf_fixtures/*.so)
  # units files rows name-length
  for shape in "10000 100 7 8" "1000 4000 0 8" "300 200 200 200" "3000 50 20 8"; do
    read -r units files rows length <<<"$shape"
    object="$work/shared-$units-$files-$rows-$length.so"
    python3 bench/gen_shared_line_table.py --units "$units" --files "$files" --rows "$rows" \
      --name-length "$length" "$object" >/dev/null
    objects+=("$object")
  done
fi

# run JOB OBJECT NAME: the symbol file, log and exit status in $work/NAME.*.
run() {
  rm -f "$work/$3.symbol"
  set +e
  /usr/bin/time -f "%M" -o "$work/$3.rss" "$1" "$2" arm64-v8a "$work/$3.symbol" 2>"$work/$3.err" >/dev/null
  echo "exit $?" >"$work/$3.status"
  set -e
  perl -pe 's/^\e\[90m\S+\e\[0m //' "$work/$3.err" >"$work/$3.log"
  [ -e "$work/$3.symbol" ] || echo "(no symbol file)" >"$work/$3.symbol"
}

differ=0
printf "| %-40s | %14s | %14s | %-4s |\n" "object" "base peak KiB" "new peak KiB" "same"
printf "|------------------------------------------|----------------|----------------|------|\n"
for object in "${objects[@]}"; do
  run "$base" "$object" base
  run "$new" "$object" new
  same=yes
  for part in symbol log status; do
    cmp -s "$work/base.$part" "$work/new.$part" || same=no
  done
  [ "$same" = yes ] || differ=$((differ + 1))
  printf "| %-40s | %14s | %14s | %-4s |\n" "$(basename "$object")" "$(tail -1 "$work/base.rss")" \
    "$(tail -1 "$work/new.rss")" "$same"
done
echo
echo "${#objects[@]} objects, $differ differ"
[ "$differ" -eq 0 ]
