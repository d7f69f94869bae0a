#!/usr/bin/env bash
# Measures the mix as a player hears it: every music module on every music
# device, and every shipped phrase on every speech device, each captured
# alone by a headless run (--audio); then the loudness of each capture and
# the speech-to-music ratio of each pairing of devices.
#
#   tools/loudness/measure.sh [BUILD_DIR] [OUT_DIR] [--spectrograms]
#
# BUILD_DIR defaults to build/, OUT_DIR to a fresh temporary directory,
# where the captures stay. With --spectrograms, every phrase is also mixed
# over each music device's title piece and every capture drawn as a
# spectrogram PNG (needs sox).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
out=${2:-$(mktemp -d)}
spectrograms=${3:-}
stackle=$build/stackle
meter=$build/tools/loudness_meter
shipped=$build/share/stackle
[ -x "$stackle" ] && [ -x "$meter" ] || { echo "build stackle and loudness_meter first" >&2; exit 1; }
mkdir -p "$out"

music_seconds=24
modules=(intro chart game gameover)
music_devices=(1:speaker 2:midi 3:fm)
speech_devices=(0:speaker 1:covox 2:blaster 3:pas)

# A game directory with the shipped files and these settings; the title
# screen plays "intro.qmd" and speaks "stackle.wav", so the piece or phrase
# to hear takes those names.
make_dir() {  # dir speechLevel speechDevice musicDevice
  rm -rf "$1"
  mkdir -p "$1"
  cp "$shipped"/* "$1"/
  awk -v sl="$2" -v sd="$3" -v md="$4" 'BEGIN { ORS = "" }
    NR == 4 { print sl "\r\n"; next } NR == 6 { print sd "\r\n"; next }
    NR == 10 { print md "\r\n"; next } { print $0 "\n" }' "$shipped/stackle.set" > "$1/stackle.set"
}

capture() {  # dir ms wav
  "$stackle" --headless --game-dir "$1" --run-for "$2" --audio "$3" > /dev/null
}

lufs() { "$meter" "$@" | awk '{ print $2 }'; }

echo "== music alone (LUFS over ${music_seconds} s, from 2 s on; peak dBFS)"
declare -A music
for m in "${modules[@]}"; do
  for dev in "${music_devices[@]}"; do
    d=${dev%%:*} name=${dev#*:}
    dir=$out/dir-$m-$name
    make_dir "$dir" 0 0 "$d"
    cp "$shipped/$m.qmd" "$dir/intro.qmd"
    capture "$dir" $(( (music_seconds + 2) * 1000 )) "$out/music-$m-$name.wav"
    line=$("$meter" --from 2 "$out/music-$m-$name.wav")
    music[$m-$name]=$(echo "$line" | awk '{ print $2 }')
    printf '%-9s %-8s %s\n' "$m" "$name" "$(echo "$line" | cut -d' ' -f2-)"
    rm -rf "$dir"
  done
done

echo
echo "== speech alone (LUFS of the phrase; peak dBFS)"
declare -A speech
phrases=()
for p in "$shipped"/*.wav; do phrases+=("$(basename "$p" .wav)"); done
for p in "${phrases[@]}"; do
  for dev in "${speech_devices[@]}"; do
    s=${dev%%:*} name=${dev#*:}
    dir=$out/dir-$p-$name
    make_dir "$dir" 1 "$s" 0
    cp "$shipped/$p.wav" "$dir/stackle.wav"
    capture "$dir" 5000 "$out/speech-$p-$name.wav"
    line=$("$meter" "$out/speech-$p-$name.wav")
    speech[$p-$name]=$(echo "$line" | awk '{ print $2 }')
    printf '%-9s %-8s %s\n' "$p" "$name" "$(echo "$line" | cut -d' ' -f2-)"
    rm -rf "$dir"
  done
done

echo
echo "== loudness spread of the music (LU, loudest minus quietest)"
all=()
for dev in "${music_devices[@]}"; do
  name=${dev#*:}
  vals=()
  for m in "${modules[@]}"; do vals+=("${music[$m-$name]}"); all+=("${music[$m-$name]}"); done
  printf '%-8s %s\n' "$name" "$(printf '%s\n' "${vals[@]}" | sort -g | awk 'NR==1{lo=$1} {hi=$1} END { printf "%.1f (%.1f to %.1f)", hi-lo, lo, hi }')"
done
printf '%-8s %s\n' "all" "$(printf '%s\n' "${all[@]}" | sort -g | awk 'NR==1{lo=$1} {hi=$1} END { printf "%.1f (%.1f to %.1f)", hi-lo, lo, hi }')"

echo
echo "== speech to music (dB: quietest phrase minus loudest module, and the mean over all pairs)"
printf '%-8s' ""
for dev in "${music_devices[@]}"; do printf ' %-18s' "${dev#*:}"; done
echo
for sdev in "${speech_devices[@]}"; do
  sname=${sdev#*:}
  printf '%-8s' "$sname"
  for mdev in "${music_devices[@]}"; do
    mname=${mdev#*:}
    vals=()
    for p in "${phrases[@]}"; do
      for m in "${modules[@]}"; do vals+=("$(awk -v a="${speech[$p-$sname]}" -v b="${music[$m-$mname]}" 'BEGIN { print a - b }')"); done
    done
    printf ' %-18s' "$(printf '%s\n' "${vals[@]}" | awk 'NR==1{lo=$1} { if ($1<lo) lo=$1; t+=$1 } END { printf "min %.1f mean %.1f", lo, t/NR }')"
  done
  echo
done

if [ "$spectrograms" = "--spectrograms" ]; then
  command -v sox > /dev/null || { echo "--spectrograms needs sox" >&2; exit 1; }
  for p in "${phrases[@]}"; do
    for sdev in "${speech_devices[@]}"; do
      for mdev in "${music_devices[@]}"; do
        "$meter" --mix "$out/music-intro-${mdev#*:}.wav" "$out/speech-$p-${sdev#*:}.wav" 4 -o "$out/over-$p-${sdev#*:}-${mdev#*:}.wav"
      done
    done
  done
  for w in "$out"/*.wav; do sox "$w" -n remix 1 spectrogram -o "${w%.wav}.png" -t "$(basename "$w" .wav)"; done
fi
echo
echo "captures in $out"
