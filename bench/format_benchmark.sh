#!/usr/bin/env bash
# The formatter's speed: `morvane fmt -` over the generated workloads of 1 and 10 MB, as
# generated and with every line's indentation taken away (so that every line changes), RUNS
# runs each; prints the median wall time and the peak resident memory of the runs. Needs a
# release build (built here unless BUILD is given) and GNU time (Debian package time).
#
#   bench/format_benchmark.sh [--runs N] [--sizes "1 10"] [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
sizes="1 10"
seed=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: bench/format_benchmark.sh [--runs N] [--sizes \"1 10\"] [--seed N]" >&2; exit 2 ;;
  esac
done

build=${BUILD:-build/bench-release}
if [ -z "${BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target morvane morvane_workload >/dev/null
fi
[ -x /usr/bin/time ] || { echo "GNU time is missing (apt-get install time)" >&2; exit 2; }

work="$build/workloads"
mkdir -p "$work"
for mb in $sizes; do
  script="$work/w${mb}.mv"
  [ -f "$script" ] || "$build/bench/morvane_workload" --size "$((mb * 1000000))" --seed "$seed" --script "$script" >/dev/null
  flat="$work/w${mb}-flat.mv"
  sed 's/^[ \t]*//' "$script" > "$flat"
  for input in "$script" "$flat"; do
    times=()
    peak=0
    for _ in $(seq "$runs"); do
      report=$(/usr/bin/time -f '%e %M' "$build/tools/morvane" fmt - <"$input" 2>&1 >/dev/null | tail -n 1)
      times+=("${report% *}")
      kb=${report#* }
      [ "$kb" -gt "$peak" ] && peak=$kb
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$(basename "$input") ($(stat -c %s "$input") bytes): median ${median} s over $runs runs, peak ${peak} KB"
  done
done
