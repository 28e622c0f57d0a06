#!/usr/bin/env bash
# Builds Reelhold with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs every test under them. Any finding fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
bash "$root/scripts/ensure-packages.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELHOLD_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
cd "$build"
# One test at a time: the sanitizers make every test several times slower, and two of them side
# by side have missed their time limits.
ctest --output-on-failure --no-tests=error --parallel 1
