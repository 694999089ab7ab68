#!/usr/bin/env bash
# Installs what is missing, builds from scratch in build/, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# the same tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
bash scripts/test-asan.sh
