#!/usr/bin/env bash
# Gaps in the realtime sound: a practice game of two computer players with
# FM music and speech, played in a window under Xvfb for SECONDS with SDL's
# disk audio driver (what the device played goes to a file), then the same
# game headless; bench/tools/audio_gaps compares the two:
#   bench/audio_gaps.sh [BUILD_DIR] [SECONDS] [disk|pulse]
# With "pulse" the window plays through a PulseAudio server of its own (a
# null sink whose clock is the system's, as a sound card's nearly is) and
# what the server played is recorded from the sink's monitor; it needs the
# pulseaudio and pulseaudio-utils packages. The disk driver's clock runs
# apart from the wall clock, so there the rate control resamples throughout.
# A gap is a silent stretch in what was played where the capture has none;
# "identical blocks" is the share of the capture's 0.1 s blocks played
# unchanged (the rate control resamples where the device's clock drifts).
# The load on the machine (from /proc/loadavg) is printed beside it: a
# program thread starved of the processor falls behind the sound.
set -euo pipefail
build=${1:-build}
seconds=${2:-600}
driver=${3:-disk}
command -v Xvfb > /dev/null || { echo "needs Xvfb (scripts/install-deps.sh installs it)"; exit 2; }
build=$(cd "$build" && pwd)
[ -x "$build/bench/audio_gaps" ] || { echo "build the audio_gaps target first"; exit 2; }
work=$(mktemp -d)
xvfb=""
pulse="" recorder=""
trap '[ -n "$recorder" ] && kill $recorder 2>/dev/null; [ -n "$pulse" ] && kill $pulse 2>/dev/null;
      [ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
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

handed=()
case "$driver" in
  disk) env=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw") ;;
  pulse)
    command -v pulseaudio > /dev/null && command -v parec > /dev/null ||
      { echo "needs pulseaudio and parec (apt-get install pulseaudio pulseaudio-utils)"; exit 2; }
    mkdir -m 700 "$work/run"
    export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F /dev/null \
      --load="module-null-sink sink_name=out rate=48000" --load=module-native-protocol-unix > "$work/pulse.log" 2>&1 &
    pulse=$!
    for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
    parec -d out.monitor --format=s16le --rate=48000 --channels=2 --raw > "$work/played.raw" &
    recorder=$!
    env=(SDL_AUDIODRIVER=pulseaudio)
    # What the game handed the server, apart from what the server played.
    handed=(--audio "$work/handed.wav") ;;
  *) echo "usage: bench/audio_gaps.sh [BUILD_DIR] [SECONDS] [disk|pulse]"; exit 2 ;;
esac
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
env DISPLAY=:98 "${env[@]}" "$build/stackle" --game-dir "$work/window" --keys "$work/keys" --seed 5 "${handed[@]}" > /dev/null 2>&1 &
pid=$!
sleep "$seconds"
kill -TERM $pid
wait $pid || true
if [ -n "$recorder" ]; then
  sleep 0.5
  kill $recorder
  wait $recorder || true
  recorder=""
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/stackle" --headless --game-dir "$work/headless" --keys "$work/keys" --seed 5 \
  --run-for $(((seconds + 10) * 1000)) --audio "$work/capture.wav" > /dev/null 2>&1
if [ ${#handed[@]} -gt 0 ]; then
  printf 'handed to the server: '
  "$build/bench/audio_gaps" "$work/handed.wav" "$work/capture.wav"
  printf 'played by the server: '
fi
"$build/bench/audio_gaps" "$work/played.raw" "$work/capture.wav"
echo "driver: $driver; load average before: $load_before, after: $load_after"
