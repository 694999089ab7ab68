#!/usr/bin/env bash
# Builds everything in build-asan/ under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test there. Any report ends the process with a failure (UBSan does not recover), so a
# finding fails its test or, for a model program run at build time, the build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
cmake --build build-asan -j"$jobs"
# Planar.UnknownStateUsesTheStanceEquations stores a State outside the enumeration to reach the
# generated default branch; such a value is itself undefined behaviour, which UBSan reports.
ctest --test-dir build-asan --output-on-failure -j"$jobs" \
  -E '^Planar\.UnknownStateUsesTheStanceEquations$'
