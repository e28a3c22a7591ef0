#!/usr/bin/env bash
# The main job on a Debian machine, as root: installs what is missing, builds the release
# configuration in build/demo/, compiles the scripts of examples/ into one output container and
# prints its listing.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install_missing.sh
install_missing cmake ninja-build g++ flex bison libdtl-dev

build=build/demo
mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc)"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

"$build/tools/morvane" compile -o "$build/examples.bin" examples/natives.mv examples/program.mv
"$build/tools/morvane" dump "$build/examples.bin"
