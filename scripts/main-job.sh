#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool-chain's main job:
#  1. the model program tolbin9 generates its model in a sandbox (HOME in a temporary
#     directory, so nothing lands in the real home);
#  2. pontrel walks the planar model's return map from the shipped data, then velkor
#     finds its fixed point and reports eigenvalues and singular values; the model's
#     column-key lists (data_keys.py, data_keys.gp) are copied beside the records.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

echo
echo "==== tolbin9: generating the model (sandboxed HOME)"
./models/run_in_sandbox.sh build/models/tolbin9 | tail -n 12

echo
echo "==== velkor and pontrel on the planar model's default data"
./tools/run_demo.sh build

# quastel walks the rolling-contact model's return map, one wheel revolution per
# iteration, from its shipped data, and shows the walk's verdict.
echo
echo "==== quastel on the rolling-contact model's default data"
./quastel/run_demo.sh build
