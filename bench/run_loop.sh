#!/usr/bin/env bash
# Interpreter speed on a loop-heavy script: bench/run_loop.sh MORVANE... times `morvane run` of
# bench/run_loop.mv (nested loops of arithmetic, comparisons, array reads and writes and calls:
# some 98 million steps, no output) with each MORVANE binary given, alternating them over
# ROUNDS rounds (default 7), and prints each binary's median and best wall time in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-7}
[ $# -ge 1 ] || { echo "usage: bench/run_loop.sh MORVANE..." >&2; exit 2; }
declare -A times
for ((round = 0; round < rounds; ++round)); do
  for tool in "$@"; do
    start=$(date +%s.%N)
    "$tool" run --max-steps=1000000000 bench/run_loop.mv
    end=$(date +%s.%N)
    times[$tool]+="$(echo "$end - $start" | bc) "
  done
done
for tool in "$@"; do
  sorted=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -n)
  median=$(sed -n "$(( (rounds + 1) / 2 ))p" <<<"$sorted")
  best=$(head -n 1 <<<"$sorted")
  printf '%-50s median %s s, best %s s\n' "$tool" "$median" "$best"
done
