#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# every test; then builds the threaded tests with ThreadSanitizer and runs them again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zelvo_install_deps test

jobs=$(nproc)
scripts/format.sh --check
scripts/check-windows.sh
scripts/check-macos.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON -DZELVO_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVO_TSAN=ON -DZELVO_WERROR=ON -DZELVO_BUILD_BENCH=OFF >/dev/null
tsan_targets=$(ctest --test-dir build/tsan -N -L threaded 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$tsan_targets" ]; then
    # shellcheck disable=SC2086
    cmake --build build/tsan -j "$jobs" --target $tsan_targets
    ctest --test-dir build/tsan --output-on-failure -L threaded
fi

# The Debian package, built in a Release build of its own and checked as installed.
scripts/check-package.sh
