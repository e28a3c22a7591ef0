#!/usr/bin/env bash
# Runs every test from scratch on a Debian machine, as root: installs what is missing, then in
# build/ci/ builds and checks, stage after stage:
#   release    the whole suite, optimised, warnings as errors
#   sanitize   the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   memcheck   the tests of tests/driver (the end-to-end ones load the library as a host
#              does), of tests/formats and the C hosts of tests/host under valgrind, on the
#              release build: no error and no leaked byte
#   thread     the concurrent-calls test and the C host of the host library under
#              ThreadSanitizer, built with clang
#   fuzz       each libFuzzer harness for about a minute from seeds gathered from the fixtures
# Each stage prints its duration; FUZZ_SECONDS overrides the time per harness.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install_missing.sh
install_missing cmake ninja-build g++ flex bison libgtest-dev libgmock-dev locales binutils \
  clang libclang-rt-14-dev valgrind lua5.4 libdtl-dev patch nlohmann-json3-dev neovim \
  vim-nox emacs-nox nodejs
# Some machines' nodejs comes with its own npm and conflicts with Debian's npm package.
command -v npm >/dev/null || install_missing npm

# The validators the machine-readable messages are checked with (tests/tools/clients): npm
# packages, kept under build/npm between runs.
if [ ! -x build/npm/node_modules/.bin/ajv ] || [ ! -x build/npm/node_modules/.bin/sarif-multitool ]; then
  mkdir -p build/npm
  npm install --prefix build/npm --no-audit --no-fund ajv-cli@5 @microsoft/sarif-multitool@5
fi

# One test reads real literals under a locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
rm -rf build/ci
started=$SECONDS
stage_started=$SECONDS

stage() {
  echo "== $1"
  stage_started=$SECONDS
}

stage_done() {
  echo "== $1 took $((SECONDS - stage_started)) s"
}

configure_and_build() {
  local name=$1; shift
  cmake -S . -B "build/ci/$name" -G Ninja -DMORVANE_WERROR=ON "$@" >/dev/null
  cmake --build "build/ci/$name" -j "$jobs"
}

stage release
configure_and_build release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/ci/release --output-on-failure -j "$jobs"
stage_done release

stage sanitize
configure_and_build sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/ci/sanitize --output-on-failure -j "$jobs"
stage_done sanitize

# The tests that load libmorvane.so as a host does, in one process, the way a host runs it.
stage memcheck
memcheck=(valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all)
# The long threaded comparisons run under the sanitizers and ThreadSanitizer instead: under
# memcheck they would take minutes, and the two kept here walk the same threaded paths.
"${memcheck[@]}" build/ci/release/tests/driver/driver_tests \
  --gtest_filter='-threads.long_scripts_give_the_same_container:threads.faulty_generated_scripts_give_the_same_error_lists'
# The whole call at its limits, called directly; the stack measurement paints below the stack
# pointer on purpose, which memcheck would report.
"${memcheck[@]}" build/ci/release/tests/driver/driver_limit_tests --gtest_filter='-limits.stack_use_*'
# The container's writer, which hands pages back to the system while it copies, and the readers.
"${memcheck[@]}" build/ci/release/tests/formats/formats_tests
# The host library as its C hosts load it: every call, the runs with their limits, an interrupt
# from another thread, the errors and the README's example.
# A C program that dlopens a C++ library leaves the loader's and the C++ runtime's own blocks
# reachable at exit (the runtime is never unloaded): every block the library loses still counts.
valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible \
  build/ci/release/tests/host/host_dlopen build/ci/release/host/libmorvane-host.so
"${memcheck[@]}" build/ci/release/tests/host/host_readme_example
# The Python host through ctypes: memory errors only, since Python keeps its own objects to the
# end of the process.
PYTHONMALLOC=malloc valgrind --quiet --error-exitcode=1 --leak-check=no \
  python3 tests/host/ctypes_host.py build/ci/release/host/libmorvane-host.so
# The C++ host that the release stage's install test built against the installed package.
"${memcheck[@]}" build/ci/release/tests/install/install-test/cxx-host-build/cxx_host >/dev/null
stage_done memcheck

stage thread
CC=clang CXX=clang++ cmake -S . -B build/ci/thread -G Ninja -DMORVANE_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=thread >/dev/null
cmake --build build/ci/thread -j "$jobs" --target driver_tests formats_tests morvane host_dlopen morvane_host
# The calls on many threads, and the parse on a thread of its own beside the compile. A race
# report lands in the test's captured standard error, which it compares and prints.
build/ci/thread/tests/driver/driver_tests --gtest_filter='concurrency.*:threads.*'
# The container's two halves written at once, each handing back the texts behind it.
TSAN_OPTIONS=halt_on_error=1 build/ci/thread/tests/formats/formats_tests --gtest_filter='output_container.halves*'
# The host library's runs on four threads at once, and an interrupt raised from another thread.
TSAN_OPTIONS=halt_on_error=1 build/ci/thread/tests/host/host_dlopen build/ci/thread/host/libmorvane-host.so
stage_done thread

stage fuzz
CC=clang CXX=clang++ cmake -S . -B build/ci/fuzz -G Ninja -DMORVANE_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON -DMORVANE_TESTS=OFF >/dev/null
cmake --build build/ci/fuzz -j "$jobs"
fuzz/gather_seeds.sh build/ci/fuzz build/ci/fuzz/corpus
for seeds in build/ci/fuzz/fuzz/*.seeds; do
  harness=$(basename "$seeds" .seeds)
  log=build/ci/fuzz/$harness.log
  findings=build/ci/fuzz/findings/$harness
  mkdir -p "$findings"
  echo "-- $harness for $fuzz_seconds s"
  if ! "build/ci/fuzz/fuzz/$harness" -dict=fuzz/morvane.dict -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" "build/ci/fuzz/corpus/$(cat "$seeds")" \
      >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "$harness failed; the input is in $findings"
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units' "$log"
done
stage_done fuzz

echo "== all stages passed in $((SECONDS - started)) s"
