#!/usr/bin/env bash
# Speed of the headless host: virtual seconds of play per second of processor
# time (user + system), for a practice game of two computer players:
#   bench/headless_speed.sh [BUILD_DIR] [VIRTUAL_SECONDS] [ROUNDS]
#   fm   music on the FM chip and speech, the sound written to a WAV file
#   off  no music, speech on the PC speaker (device 0), no sound file (the
#        devices' events are dropped, as in a run without --audio)
# Each case runs ROUNDS times (default 3), interleaved; the median is reported.
set -euo pipefail
build=${1:-build}
virtual=${2:-300}
rounds=${3:-3}
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

setup() {
  local dir="$work/$1/data" music=$2 speech=$3
  mkdir -p "$dir"
  cp "$build/share/stackle/"* "$dir/"
  # Practice (line 5), both sides the computer (7), speech device (6), music device (10).
  awk -v m="$music" -v s="$speech" \
    'NR == 5 { print "1\r"; next } NR == 6 { print s "\r"; next } NR == 7 { print "3\r"; next }
     NR == 10 { print m "\r"; next } { print }' "$dir/stackle.set" > "$dir/s" && mv "$dir/s" "$dir/stackle.set"
  printf '1000 Enter\n' > "$work/$1/keys"
}
setup fm 3 2
setup off 0 0

# Prints the processor seconds of one run.
run() {
  local what=$1 dir="$work/$1" extra=()
  rm -rf "$dir/run" && cp -r "$dir/data" "$dir/run"
  [ "$what" = fm ] && extra=(--audio "$work/out.wav")
  local TIMEFORMAT='%U %S'
  { time "$build/stackle" --headless --game-dir "$dir/run" --keys "$dir/keys" --seed 5 \
      --run-for $((virtual * 1000)) "${extra[@]}" > /dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}

for ((r = 1; r <= rounds; r++)); do
  for what in fm off; do echo "$what $(run $what)" >> "$work/results"; done
done
for what in fm off; do
  awk -v w="$what" -v v="$virtual" '$1 == w { print $2 }' "$work/results" | sort -n |
    awk -v w="$what" -v v="$virtual" '{ t[NR] = $1 } END {
      m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "headless (%s): %.0f virtual s per processor s (median %.2f s for %d virtual s)\n", w, v / m, m, v }'
done
