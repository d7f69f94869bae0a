#!/usr/bin/env bash
# Makes the game's spoken phrases with espeak-ng and sox (Debian packages
# espeak-ng and sox):
#   tools/voice/make_voice.sh [DIR]     (default: data/ of this repository)
# Each phrase is stored as the game plays it: a 44-byte PCM WAV header, then
# 8-bit unsigned mono samples at 9,009 a second (the rate of the cards),
# trimmed of silence and at most 32,000 samples long.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../../data}"
command -v espeak-ng >/dev/null && command -v sox >/dev/null || {
  echo "make_voice.sh needs espeak-ng and sox: apt-get install espeak-ng sox" >&2
  exit 1
}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# file        words
phrases=(
  "begin|Let's go!"
  "1row|One row."
  "2row|Two rows!"
  "3row|Three rows!"
  "4row|Four rows! Stackle!"
  "bone|Here comes the bar!"
  "congrats|Congratulations!"
  "wrong|Wrong password."
  "stackle|Stackle!"
  "computer|The computer wins!"
)

for entry in "${phrases[@]}"; do
  name="${entry%%|*}"
  words="${entry#*|}"
  # A steady American voice, a little slower than its default, with small
  # gaps between words so each one stands out at a low sample rate.
  espeak-ng -v en-us -s 145 -p 48 -g 3 -a 180 -w "$tmp/raw.wav" "$words"
  # Trim the silence at both ends, keep the band the cards can play (their
  # rate allows up to 4.5 kHz), then level and convert.
  sox "$tmp/raw.wav" -r 9009 -c 1 -b 8 -e unsigned-integer "$tmp/$name.wav" \
    gain -6 silence 1 0.02 0.3% reverse silence 1 0.02 0.3% reverse \
    highpass 120 lowpass 4000 compand 0.02,0.2 6:-70,-60,-20 -9 -90 0.05 \
    norm -1 rate 9009 pad 0.03 0.05
  # An odd count would leave a pad byte after the data, which the game
  # would play as a sample: add one sample of silence instead.
  if [ $(($(soxi -s "$tmp/$name.wav") % 2)) -eq 1 ]; then
    sox "$tmp/$name.wav" "$tmp/even.wav" pad 0 1s
    mv "$tmp/even.wav" "$tmp/$name.wav"
  fi
  size=$(($(stat -c %s "$tmp/$name.wav") - 44))
  if [ "$size" -gt 32000 ]; then
    echo "$name: $size samples, the game plays only 32,000: say less" >&2
    exit 1
  fi
  cp "$tmp/$name.wav" "$out/$name.wav"
  echo "$name.wav: $size samples ($(awk "BEGIN{printf \"%.2f\", $size/9009}") s): $words"
done
