#!/usr/bin/env bash
# Builds the Debian package of Stackle in build-package/ and checks it with
# lintian, which must report no errors. Prints the package's path.
#   scripts/package.sh
# Install it with: sudo apt-get install ./build-package/stackle_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package
dir=build-package
# The Release build, as the play command makes it, with warnings as errors;
# the program goes where Debian keeps games, /usr/games.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSTACKLE_WERROR=ON -DSTACKLE_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games > /dev/null
cmake --build "$dir" -j"$(nproc)"
rm -f "$dir"/stackle_*.deb
(cd "$dir" && cpack -G DEB > /dev/null)
deb=$(ls "$dir"/stackle_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
