#!/usr/bin/env bash
# Tests the web version in Debian's headless Chromium (see test.mjs): builds
# the page (scripts/web.sh --build-only) and the native program, installs
# puppeteer-core from npm without its browser download, and runs the checks.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/web.sh --build-only
cmake --build build -j2 --target stackle
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
node tests/web/test.mjs build-web/site build/stackle build/share/stackle
