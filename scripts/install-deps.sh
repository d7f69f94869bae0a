#!/usr/bin/env bash
# Installs the Debian packages Stackle needs to build, test, play and
# benchmark (Xvfb for the window benchmarks in bench/ and the network game
# in two windows, Python for the network relay), when any is missing. Uses sudo when not run as root. With --fuzz, also clang and
# its libFuzzer runtime, which only the fuzz targets (fuzz/run.sh) need; with
# --package, lintian, which checks the Debian package (scripts/package.sh).
# With --web, also what the web page ships beside the game: FluidSynth
# compiled for the web (npm's js-synthesizer, into src/host/web/npm) and
# the TimGM6mb SoundFont (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
web=0
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libfluidsynth-dev fluid-soundfont-gm libasound2-dev libpng-dev zlib1g-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  console-setup-linux
  xvfb python3
)
for flag in "$@"; do
  case "$flag" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # Only the web version (scripts/web.sh) and its tests (tests/web/run.sh).
    --web) packages+=(emscripten chromium nodejs timgm6mb-soundfont); web=1 ;;
    # Only the Debian package (scripts/package.sh).
    --package) packages+=(dpkg-dev lintian) ;;
    *) echo "usage: scripts/install-deps.sh [--fuzz] [--web] [--package]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$web" = 1 ]; then
  # The versions pinned in its package-lock.json, installed once.
  lock=src/host/web/npm/package-lock.json
  stamp=src/host/web/npm/node_modules/.installed-lock.json
  if ! cmp -s "$lock" "$stamp"; then
    (cd src/host/web/npm && npm ci --no-audit --no-fund --silent)
    cp "$lock" "$stamp"
  fi
fi
