#!/usr/bin/env bash
# The editor server's speed on a workspace of about 1 MB of generated scripts (morvane_workload),
# once as one open document and once as eight of 128 KB: the time from an edit to its
# diagnostics, and the answer times of hover, definition and completion (and of signature help,
# semantic tokens and folding ranges), median and maximum over repeated edits, with the script
# still parsing and with a call left half typed. Builds a release configuration in
# build/bench-release/ unless BUILD names a build.
#
#   bench/lsp_benchmark.sh [--edits N] [--size BYTES] [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."

edits=40
size=1048576
seed=1
while [ $# -gt 0 ]; do
  case "$1" in
    --edits) edits=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: bench/lsp_benchmark.sh [--edits N] [--size BYTES] [--seed N]" >&2; exit 2 ;;
  esac
done

build=${BUILD:-build/bench-release}
if [ -z "${BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target morvane_tool morvane_workload morvane_lsp_benchmark >/dev/null
fi

work="$build/lsp-workloads"
mkdir -p "$work"
"$build/bench/morvane_workload" --size "$size" --seed "$seed" --script "$work/one.mv"
pieces=()
for i in 1 2 3 4 5 6 7 8; do
  "$build/bench/morvane_workload" --size $((size / 8)) --seed $((seed + i)) --script "$work/piece$i.mv"
  pieces+=("$work/piece$i.mv")
done

echo "one document:"
"$build/bench/morvane_lsp_benchmark" "$build/tools/morvane" --edits "$edits" "$work/one.mv"
echo
echo "eight documents:"
"$build/bench/morvane_lsp_benchmark" "$build/tools/morvane" --edits "$edits" "${pieces[@]}"
