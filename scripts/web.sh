#!/usr/bin/env bash
# Builds the web version of Stackle into build-web/site, a folder of static
# files, and serves it at http://localhost:8080 (any static web server will
# do: the page needs no special headers, and it must be served from
# localhost or over HTTPS for its sound).
#
#   scripts/web.sh [--build-only] [--port N]
#
# Needs emscripten and chromium from Debian (scripts/install-deps.sh --web)
# and a native build's converted fonts and shipped data (made in build/).
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
serve=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port) port="$2"; shift ;;
    *) echo "usage: scripts/web.sh [--build-only] [--port N]" >&2; exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh --web
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target stackle_pc shipped_data
# Debian's emcc runs its JavaScript tools with the machine's node, which
# must see Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
[ -f build-web/CMakeCache.txt ] || emcmake cmake -S src/host/web -B build-web -DSTACKLE_NATIVE_BUILD="$PWD/build"
cmake --build build-web -j2 --target stackle_web
echo "The page is in build-web/site"
if [ "$serve" = 1 ]; then
  echo "Serving it at http://localhost:$port (Ctrl+C stops)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
fi
