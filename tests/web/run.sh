#!/usr/bin/env bash
# Tests the web version: the wasm build against the native one, run by node
# (same_as_native.sh), and the page in Debian's headless Chromium
# (test.mjs). Builds the page (scripts/web.sh --build-only), the node
# runner and the native program, and installs puppeteer-core from npm
# without its browser download.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/web.sh --build-only
cmake --build build -j2 --target stackle
NODE_PATH=/usr/share/nodejs cmake --build build-web -j2 --target stackle_node
tests/web/same_as_native.sh build/stackle build-web/stackle_node.js build/share/stackle
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
node tests/web/test.mjs build-web/site build/stackle build/share/stackle
