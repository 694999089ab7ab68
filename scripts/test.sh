#!/usr/bin/env bash
# Installs what is missing, builds in build/ with warnings as errors, runs every test; JOBS
# (default: every core) sets the parallel jobs of the builds and of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
./scripts/install-deps.sh
# warnings in our code fail the build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOLT_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# the same tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
bash scripts/test-asan.sh
