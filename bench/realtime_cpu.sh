#!/usr/bin/env bash
# Processor use of the realtime host, as a share of one core:
#   bench/realtime_cpu.sh idle [BUILD_DIR] [SECONDS]   the chart screen, waiting for a key (music off)
#   bench/realtime_cpu.sh music [BUILD_DIR] [SECONDS]  the same with the chart's FM music
#   bench/realtime_cpu.sh game [BUILD_DIR] [SECONDS]   a practice game of two computer
#                                                      players with FM music and speech
# Runs the game in a window under Xvfb (sound through SDL's dummy driver,
# so the mixer still renders everything).
set -euo pipefail
what=${1:-idle}
build=${2:-build}
seconds=${3:-20}
command -v Xvfb > /dev/null || { echo "needs Xvfb (apt-get install xvfb)"; exit 2; }
dir=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$dir"' EXIT
cp "$build/share/stackle/"* "$dir/"
if [ "$what" = game ]; then
  # Practice, both sides played by the computer; music on the FM chip.
  awk 'NR == 5 { print "1\r"; next } NR == 7 { print "3\r"; next } NR == 10 { print "3\r"; next } { print }' \
    "$dir/stackle.set" > "$dir/s" && mv "$dir/s" "$dir/stackle.set"
  printf '1000 Enter\n' > "$dir/keys"
else
  if [ "$what" = idle ]; then
    awk 'NR == 10 { print "0\r"; next } { print }' "$dir/stackle.set" > "$dir/s" && mv "$dir/s" "$dir/stackle.set"
  fi
  printf '1000 Enter\n' > "$dir/keys"
fi
Xvfb :97 -screen 0 1280x1024x24 > /dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=:97 SDL_AUDIODRIVER=dummy "$build/stackle" --game-dir "$dir" --keys "$dir/keys" > /dev/null 2>&1 &
pid=$!
sleep 3
start=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep "$seconds"
end=$(awk '{print $14 + $15}' /proc/$pid/stat)
kill -TERM $pid
wait $pid || true
hz=$(getconf CLK_TCK)
awk -v a="$start" -v b="$end" -v hz="$hz" -v s="$seconds" -v w="$what" \
  'BEGIN { printf "processor use (%s): %.2f%% of one core over %d s\n", w, (b - a) / hz / s * 100, s }'
