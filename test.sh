#!/usr/bin/env bash
# Installs what is missing, builds Stackle and runs every test.
#   ./test.sh              the normal build
#   ./test.sh --sanitize   the same under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
dir=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
skip=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=Debug -DSTACKLE_SANITIZE=ON -DSTACKLE_BENCH=OFF)
  # Each out-of-range option runs the whole program through every screen
  # and a game, ten times slower under the sanitizers: here only the
  # largest value of each option does, and no mode of play out of range
  # (those runs wait through the title screen for minutes of virtual time);
  # the normal build runs them all.
  skip=(-E 'OptionOutOfRange.*(Minus[0-9]+|[a-zA-Z]4|9999|10000|playMode[0-9]+) ')
fi
cmake -S . -B "$dir" "${flags[@]}" > /dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
ctest --output-on-failure -j"$(nproc)" "${skip[@]}"
