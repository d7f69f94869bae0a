#!/usr/bin/env bash
# Processor use of the realtime host, as a share of one core:
#   bench/realtime_cpu.sh MODES [BUILD_DIR] [SECONDS] [ROUNDS]
# MODES is one or more of, separated by spaces or commas:
#   idle   the chart screen, waiting for a key (music off)
#   music  the same with the chart's FM music
#   game   a practice game of two computer players with FM music and speech
#   title  the title screen with its spinning logo
#   floor  no game: bench/tools/wake_floor, a program that only wakes as
#          often as the window does on the chart screen (the sound
#          device's thread and the window's), what waking alone costs here
# Each mode runs ROUNDS times (default 1), the modes interleaved, each run in
# a window under Xvfb at 1024 x 768 (sound through SDL's dummy driver, so the
# mixer still renders everything); the median of each mode is reported, for
# the game's process and for the X server beside it. STACKLE_ARGS adds
# options to every run (e.g. "--smooth" or "--scale 2").
set -euo pipefail
modes=${1:-idle}
build=${2:-build}
seconds=${3:-20}
rounds=${4:-1}
command -v Xvfb > /dev/null || { echo "needs Xvfb (scripts/install-deps.sh installs it)"; exit 2; }
build=$(cd "$build" && pwd)
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
Xvfb :97 -screen 0 1280x1024x24 > /dev/null 2>&1 &
xvfb=$!
sleep 1
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One run of a mode: prints "GAME% XVFB%".
run() {
  local what=$1 dir="$work/$1-$2"
  mkdir -p "$dir"
  cp "$build/share/stackle/"* "$dir/"
  case "$what" in
    game)
      # Practice, both sides played by the computer; music on the FM chip.
      awk 'NR == 5 { print "1\r"; next } NR == 7 { print "3\r"; next } NR == 10 { print "3\r"; next } { print }' \
        "$dir/stackle.set" > "$dir/s" && mv "$dir/s" "$dir/stackle.set"
      printf '1000 Enter\n' > "$dir/keys" ;;
    idle)
      awk 'NR == 10 { print "0\r"; next } { print }' "$dir/stackle.set" > "$dir/s" && mv "$dir/s" "$dir/stackle.set"
      printf '1000 Enter\n' > "$dir/keys" ;;
    music) printf '1000 Enter\n' > "$dir/keys" ;;
    title) : > "$dir/keys" ;;
    floor) ;;
    *) echo "unknown mode $what" >&2; exit 2 ;;
  esac
  if [ "$what" = floor ]; then
    [ -x "$build/bench/wake_floor" ] || { echo "build the wake_floor target first" >&2; exit 2; }
    "$build/bench/wake_floor" &
  else
    # shellcheck disable=SC2086
    DISPLAY=:97 SDL_AUDIODRIVER=dummy "$build/stackle" --game-dir "$dir" --keys "$dir/keys" ${STACKLE_ARGS:-} \
      > /dev/null 2>&1 &
  fi
  local pid=$!
  sleep 3
  local a x
  a=$(ticks $pid)
  x=$(ticks $xvfb)
  sleep "$seconds"
  local b y
  b=$(ticks $pid)
  y=$(ticks $xvfb)
  kill -TERM $pid
  wait $pid || true
  awk -v a="$a" -v b="$b" -v x="$x" -v y="$y" -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "%.2f %.2f\n", (b - a) / hz / s * 100, (y - x) / hz / s * 100 }'
}

for ((r = 1; r <= rounds; r++)); do
  for what in ${modes//,/ }; do
    echo "$what $(run "$what" "$r")" >> "$work/results"
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for what in ${modes//,/ }; do
  game=$(awk -v w="$what" '$1 == w { print $2 }' "$work/results" | median)
  server=$(awk -v w="$what" '$1 == w { print $3 }' "$work/results" | median)
  all=$(awk -v w="$what" '$1 == w { printf "%s ", $2 }' "$work/results")
  printf "processor use (%s): %.2f%% of one core, X server %.2f%% (median of %d runs of %d s: %s)\n" \
    "$what" "$game" "$server" "$rounds" "$seconds" "$all"
done
