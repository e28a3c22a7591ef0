#!/usr/bin/env bash
# The speed benchmark: for workloads of 1, 10 and 50 MB (and their Lua twins), times the whole
# ext_symops call through a host that loads the library against `luac5.4 -o /dev/null` on the
# twin, alternating the two over PAIRS pairs, and reports the median wall and CPU times, the
# median ratios and the peak resident memory of both as a multiple of the script's size; then
# the same with both pinned to one core (taskset -c CORE), for the sizes of --one-core-sizes;
# then breaks one call into its stages. It ends with one table of the medians of every size and
# the growth of the call's times from each size to the next beside the growth of the script
# (linear time grows no faster than the script). Needs a release build (built here unless BUILD
# is given), luac5.4 (Debian package lua5.4) and taskset (util-linux).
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
# One line per size for the closing table: bytes, then the fields that morvane_bench_pairs
# printed for the free run and for the pinned one.
summary=""

# The fields of morvane_bench_pairs's report: A's wall and CPU medians, the median wall and CPU
# ratios, A's and B's peaks as multiples of the size, B's wall median.
pair_fields() {
  awk '/^A median/ { wall = $3; cpu = $6; peak_a = $11 }
       /^B median/ { peak_b = $11; wall_b = $3 }
       /^median ratio/ { ratio = $4; cpu_ratio = $6 }
       END { gsub(/[(x]/, "", peak_a); gsub(/[(x]/, "", peak_b); print wall, cpu, ratio, cpu_ratio, peak_a, peak_b, wall_b }'
}
for mb in $sizes; do
  script="$work/w${mb}.mv"
  twin="$work/w${mb}.lua"
  bytes=$((mb * 1000000))
  [ -f "$script" ] || "$build/bench/morvane_workload" --size "$bytes" --seed "$seed" --script "$script" --lua "$twin"
  luac5.4 -p "$twin"
  actual=$(stat -c %s "$script")
  echo "== ${mb} MB workload ($actual bytes; Lua twin $(stat -c %s "$twin") bytes)"
  echo "   A: ext_symops through a host   B: luac5.4 -o /dev/null on the twin"
  report=$("$build/bench/morvane_bench_pairs" --pairs "$pairs" --size "$actual" -- \
    "$build/bench/morvane_bench_host" "$build/driver/libmorvane.so" "$script" -- \
    luac5.4 -o /dev/null "$twin")
  sed 's/^/   /' <<<"$report"
  free_run=$(pair_fields <<<"$report")
  pinned_run="- - - - - - -"
  case " $one_core_sizes " in
    *" $mb "*)
      echo "   both pinned to core $core:"
      report=$("$build/bench/morvane_bench_pairs" --pairs "$pairs" --size "$actual" -- \
        taskset -c "$core" "$build/bench/morvane_bench_host" "$build/driver/libmorvane.so" "$script" -- \
        taskset -c "$core" luac5.4 -o /dev/null "$twin")
      sed 's/^/   /' <<<"$report"
      pinned_run=$(pair_fields <<<"$report") ;;
  esac
  summary+="$mb $actual $free_run $pinned_run"$'\n'
  "$build/bench/morvane_bench_stages" --rounds 3 "$script" | sed 's/^/   /'
done

echo "== summary: medians over $pairs pairs; ratios are medians of the per-pair ratios, call / luac5.4"
awk '
  BEGIN {
    print "| workload | call, wall | call, CPU | luac5.4 | wall ratio | CPU ratio | wall ratio, one core | peak memory, call | peak memory, luac5.4 |"
    print "|---|---|---|---|---|---|---|---|---|"
  }
  NF == 16 {
    printf "| %s MB | %s s | %s s | %s s | %s | %s | %s | %sx the script | %sx |\n", $1, $3, $4, $9, $5, $6, $12, $7, $8
    if (seen)
      growth = growth sprintf("growth from %s MB to %s MB: wall %.2fx, CPU %.2fx, script %.2fx\n", mb, $1, $3 / wall, $4 / cpu, $2 / bytes)
    seen = 1; mb = $1; bytes = $2; wall = $3; cpu = $4
  }
  END { printf "%s", growth }' <<<"$summary"
