#!/usr/bin/env bash
# Sets up, builds and runs the Corvena client.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVENA_BENCH=OFF -DCORVENA_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
./build/tools/corvena-tool --help
