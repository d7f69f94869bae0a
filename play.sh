#!/usr/bin/env bash
# Installs what is missing, builds Stackle and starts it. Arguments go to the
# game (see ./build/stackle --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSTACKLE_BENCH=OFF > /dev/null
cmake --build build -j"$(nproc)" --target stackle shipped_data
exec build/stackle "$@"
