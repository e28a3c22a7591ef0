#!/usr/bin/env bash
# The speed benchmark: for workloads of 1, 10 and 50 MB (and their Lua twins), times the whole
# ext_symops call through a host that loads the library against `luac5.4 -o /dev/null` on the
# twin, alternating the two over PAIRS pairs, and reports the median wall and CPU times, the
# median ratios and the peak resident memory of both as a multiple of the script's size; then
# the same with both pinned to one core (taskset -c CORE), for the sizes of --one-core-sizes;
# then breaks one call into its stages. Needs a release build (built here unless BUILD is given),
# luac5.4 (Debian package lua5.4) and taskset (util-linux).
#
#   bench/run_benchmarks.sh [--pairs N] [--sizes "1 10 50"] [--one-core-sizes "10 50"] [--core N] [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=11
sizes="1 10 50"
seed=1
one_core_sizes="10 50"
core=0
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --one-core-sizes) one_core_sizes=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    *) echo "usage: bench/run_benchmarks.sh [--pairs N] [--sizes \"1 10 50\"] [--one-core-sizes \"10 50\"] [--core N] [--seed N]" >&2; exit 2 ;;
  esac
done

build=${BUILD:-build/bench-release}
if [ -z "${BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target morvane morvane_workload morvane_bench_host morvane_bench_pairs morvane_bench_stages >/dev/null
fi
command -v luac5.4 >/dev/null || { echo "luac5.4 is missing (apt-get install lua5.4)" >&2; exit 2; }

work="$build/workloads"
mkdir -p "$work"
for mb in $sizes; do
  script="$work/w${mb}.mv"
  twin="$work/w${mb}.lua"
  bytes=$((mb * 1000000))
  [ -f "$script" ] || "$build/bench/morvane_workload" --size "$bytes" --seed "$seed" --script "$script" --lua "$twin"
  luac5.4 -p "$twin"
  actual=$(stat -c %s "$script")
  echo "== ${mb} MB workload ($actual bytes; Lua twin $(stat -c %s "$twin") bytes)"
  echo "   A: ext_symops through a host   B: luac5.4 -o /dev/null on the twin"
  "$build/bench/morvane_bench_pairs" --pairs "$pairs" --size "$actual" -- \
    "$build/bench/morvane_bench_host" "$build/driver/libmorvane.so" "$script" -- \
    luac5.4 -o /dev/null "$twin" | sed 's/^/   /'
  case " $one_core_sizes " in
    *" $mb "*)
      echo "   both pinned to core $core:"
      "$build/bench/morvane_bench_pairs" --pairs "$pairs" --size "$actual" -- \
        taskset -c "$core" "$build/bench/morvane_bench_host" "$build/driver/libmorvane.so" "$script" -- \
        taskset -c "$core" luac5.4 -o /dev/null "$twin" | sed 's/^/   /' ;;
  esac
  "$build/bench/morvane_bench_stages" --rounds 3 "$script" | sed 's/^/   /'
done
