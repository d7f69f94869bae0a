#!/usr/bin/env bash
# Installs the Debian packages Stackle needs to build, test and play, when
# any is missing. Uses sudo when not run as root. With --fuzz, also clang and
# its libFuzzer runtime, which only the fuzz targets (fuzz/run.sh) need.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libfluidsynth-dev fluid-soundfont-gm libasound2-dev libpng-dev zlib1g-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  console-setup-linux
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
