#!/usr/bin/env bash
# Runs every test from scratch on a Debian machine, as root: installs what is missing, then
# builds and tests the release configuration and the AddressSanitizer/UndefinedBehaviorSanitizer
# configuration in build/ci/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ flex bison libgtest-dev libgmock-dev locales binutils)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# One test reads real literals under a locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

jobs=$(nproc)
rm -rf build/ci

run() {
  local name=$1; shift
  echo "== $name"
  cmake -S . -B "build/ci/$name" -G Ninja -DMORVANE_WERROR=ON "$@" >/dev/null
  cmake --build "build/ci/$name" -j "$jobs"
  ctest --test-dir "build/ci/$name" --output-on-failure -j "$jobs"
}

run release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=address,undefined
