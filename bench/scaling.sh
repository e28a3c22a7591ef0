#!/usr/bin/env bash
# Scaling measurements of the whole call: bench/scaling.sh [BUILD_DIR [SIZES]]
# BUILD_DIR is a release build (default build/release; it is configured and built when
# missing). SIZES are the megabytes of the sized kinds (default "1 10 100"); the counted kinds
# use ten thousand, a hundred thousand and (with the default sizes) four hundred thousand
# lines, and a thousand to a hundred thousand scripts. Prints one table row per run: wall time
# of the call (the library's own clock), peak resident memory of the process (which includes
# the input file, read whole), the container's size and the bytes of messages printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
sizes=${2:-"1 10 100"}
if [ ! -x "$build/bench/morvane_scaling_host" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target morvane_scaling_scripts morvane_scaling_host morvane
fi
data=$build/bench-data
mkdir -p "$data"
library=$(ls "$build"/driver/libmorvane.so.*.*.* | head -n 1)

printf '| %-17s | %9s | %10s | %10s | %9s | %13s | %10s |\n' kind amount "input MB" "call ms" "ns/byte" "container MB" "peak MB" 
printf '|%s|\n' "-------------------|-----------|------------|------------|-----------|---------------|------------"
measure() {
  local kind=$1 amount=$2 file=$data/$1-$2
  "$build/bench/morvane_scaling_scripts" "$kind" "$amount" "$file"
  local report
  report=$( { /usr/bin/time -f 'peak %M' "$build/bench/morvane_scaling_host" "$library" "$file" > "$file.out"; } 2>&1 )
  local bytes ms container peak
  bytes=$(stat -c %s "$file")
  ms=$(sed -n 's/.*: \([0-9.]*\) ms.*/\1/p' <<<"$report")
  container=$(sed -n 's/.*container \(-\?[0-9]*\) bytes.*/\1/p' <<<"$report")
  peak=$(sed -n 's/^peak \([0-9]*\)$/\1/p' <<<"$report")
  awk -v k="$kind" -v a="$amount" -v b="$bytes" -v ms="$ms" -v c="$container" -v p="$peak" -v m="$(stat -c %s "$file.out")" \
    'BEGIN { printf "| %-17s | %9s | %10.1f | %10.1f | %9.1f | %13s | %10.1f | %s\n", k, a, b / 1048576, ms, ms * 1e6 / b,
             (c < 0 ? "none" : sprintf("%.1f", c / 1048576)), p / 1024, (m > 0 ? m " message bytes" : "") }'
  rm -f "$file" "$file.out"
}

for mb in $sizes; do measure long-lines "$mb"; done
for mb in $sizes; do measure deep-nesting "$mb"; done
for mb in $sizes; do measure faulty-chains "$mb"; done
for mb in $sizes; do measure duplicate-globals "$mb"; done
for mb in $sizes; do measure duplicate-blocks "$mb"; done
for n in 1000 10000 100000; do measure many-scripts "$n"; done
lines="10000 100000"
[ "$sizes" = "1 10 100" ] && lines="$lines 400000"
for n in $lines; do measure faulty-lines "$n"; done
