#!/usr/bin/env bash
# Gaps in the realtime sound: a practice game of two computer players with
# FM music and speech, played in a window under Xvfb for SECONDS with SDL's
# disk audio driver (what the device played goes to a file), then the same
# game headless; bench/tools/audio_gaps compares the two:
#   bench/audio_gaps.sh [BUILD_DIR] [SECONDS]
# A gap is a silent stretch in what was played where the capture has none;
# "identical blocks" is the share of the capture's 0.1 s blocks played
# unchanged (the rate control resamples where the device's clock drifts).
# The load on the machine (from /proc/loadavg) is printed beside it: a
# program thread starved of the processor falls behind the sound.
set -euo pipefail
build=${1:-build}
seconds=${2:-600}
command -v Xvfb > /dev/null || { echo "needs Xvfb (scripts/install-deps.sh installs it)"; exit 2; }
build=$(cd "$build" && pwd)
[ -x "$build/bench/audio_gaps" ] || { echo "build the audio_gaps target first"; exit 2; }
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
Xvfb :98 -screen 0 1280x1024x24 > /dev/null 2>&1 &
xvfb=$!
sleep 1

setup() {
  mkdir -p "$work/$1"
  cp "$build/share/stackle/"* "$work/$1/"
  # Practice (line 5), speech on the Sound Blaster (6), both sides the
  # computer (7), music on the FM chip (10).
  awk 'NR == 5 { print "1\r"; next } NR == 6 { print "2\r"; next } NR == 7 { print "3\r"; next }
       NR == 10 { print "3\r"; next } { print }' "$work/$1/stackle.set" > "$work/s" && mv "$work/s" "$work/$1/stackle.set"
}
setup window
setup headless
printf '1000 Enter\n' > "$work/keys"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
DISPLAY=:98 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw" \
  "$build/stackle" --game-dir "$work/window" --keys "$work/keys" --seed 5 > /dev/null 2>&1 &
pid=$!
sleep "$seconds"
kill -TERM $pid
wait $pid || true
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/stackle" --headless --game-dir "$work/headless" --keys "$work/keys" --seed 5 \
  --run-for $(((seconds + 10) * 1000)) --audio "$work/capture.wav" > /dev/null 2>&1
"$build/bench/audio_gaps" "$work/played.raw" "$work/capture.wav"
echo "load average before: $load_before, after: $load_after"
