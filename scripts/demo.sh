#!/usr/bin/env bash
# The main job on a Debian machine, as root: installs what is missing, builds the release
# configuration in build/demo/, compiles the scripts of examples/ into one output container and
# prints its listing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ flex bison)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=build/demo
mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc)"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

"$build/tools/morvane" compile -o "$build/examples.bin" examples/natives.mv examples/program.mv
"$build/tools/morvane" dump "$build/examples.bin"
