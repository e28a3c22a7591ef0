#!/usr/bin/env bash
# Colliding names: bench/colliding.sh [BUILD_DIR [LIBRARY...]]
# Finds by brute force 32768 names whose former symbol-table hash, and 32768 whose former
# assembler hash, share their low 17 bits (about a minute each, kept in BUILD_DIR/bench-data
# for later runs), then times one call (the library's own clock, median of 3) on 8k, 16k and 32k
# integer globals with those names or with names in counting order (aaaaaaaa, aaaaaaab, ...),
# alone and followed by a function of 32 `set` statements per global. A table whose cost grows
# with the colliding names' probe run shows four times the time per doubling; a keyed one stays
# near the figures of the names in counting order (which the former symbol-table hash crowded
# too: the last two bytes of an eight-byte name chose among eight places only).
# BUILD_DIR is a release build (default build/rel, built here when the tools are missing);
# each LIBRARY (default: the build's libmorvane.so) gets a column pair of its own, so a former
# build can be timed beside the current one.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/rel}
shift || true
libraries=("$@")
[ ${#libraries[@]} -gt 0 ] || libraries=("$build/driver/libmorvane.so")
if [ ! -x "$build/bench/morvane_colliding_names" ] || [ ! -x "$build/bench/morvane_scaling_host" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target morvane morvane_colliding_names morvane_scaling_host >/dev/null
fi
generator=$build/bench/morvane_colliding_names
host=$build/bench/morvane_scaling_host
data=$build/bench-data
mkdir -p "$data"

[ -s "$data/counting.names" ] || "$generator" names 32768 0 symbols "$data/counting.names"
[ -s "$data/symbols17.names" ] || "$generator" names 32768 17 symbols "$data/symbols17.names"
[ -s "$data/assembler17.names" ] || "$generator" names 32768 17 assembler "$data/assembler17.names"

# The median wall time of three calls, in milliseconds.
call_ms() {
  for _ in 1 2 3; do
    "$host" "$1" "$2" 2>&1 >/dev/null | sed -n 's/.*: \([0-9.]*\) ms.*/\1/p'
  done | sort -n | sed -n 2p
}

printf '| %-18s | %6s |' names count
for library in "${libraries[@]}"; do printf ' %-36s |' "$library"; done
printf '\n| %-18s | %6s |' "" ""
for _ in "${libraries[@]}"; do printf ' %16s %19s |' "globals ms" "with 32 sets each ms"; done
printf '\n'
for kind in counting symbols17 assembler17; do
  for count in 8192 16384 32768; do
    "$generator" script "$data/$kind.names" "$count" 0 "$data/globals.mv"
    "$generator" script "$data/$kind.names" "$count" $((count * 32)) "$data/sets.mv"
    printf '| %-18s | %6s |' "$kind" "$count"
    for library in "${libraries[@]}"; do
      printf ' %16s %19s |' "$(call_ms "$library" "$data/globals.mv")" "$(call_ms "$library" "$data/sets.mv")"
    done
    printf '\n'
  done
done
rm -f "$data/globals.mv" "$data/sets.mv"
