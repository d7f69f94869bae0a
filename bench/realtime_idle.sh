#!/usr/bin/env bash
# Processor use of the realtime host while the program waits for a key:
# runs the game in a window under Xvfb for a while and reports the process's
# processor time as a share of one core.
#   bench/realtime_idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
shift $(( $# > 2 ? 2 : $# ))
command -v Xvfb > /dev/null || { echo "needs Xvfb (apt-get install xvfb)"; exit 2; }
dir=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$dir"' EXIT
cp "$build/share/stackle/"* "$dir/"
Xvfb :97 -screen 0 1280x1024x24 > /dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=:97 SDL_AUDIODRIVER=dummy "$build/stackle" --game-dir "$dir" "$@" > /dev/null 2>&1 &
pid=$!
sleep 1
start=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep "$seconds"
end=$(awk '{print $14 + $15}' /proc/$pid/stat)
kill -TERM $pid
wait $pid || true
hz=$(getconf CLK_TCK)
awk -v a="$start" -v b="$end" -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "processor use while waiting: %.2f%% of one core over %d s\n", (b - a) / hz / s * 100, s }'
