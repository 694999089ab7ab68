#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool-chain's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
echo "Built programs:"
find build -maxdepth 2 -type f -executable \( -name 'tolbin*' -o -name velkor -o -name pontrel -o -name quastel \) | sort
