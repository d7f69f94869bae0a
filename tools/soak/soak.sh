#!/usr/bin/env bash
# A soak run: back-to-back practice games between two computer players for
# VIRTUAL_HOURS of virtual time (fractions allowed), with FM music and Sound
# Blaster speech on and all sound rendered, on the headless host.
#
#   tools/soak/soak.sh VIRTUAL_HOURS [BUILD_DIR]
#
# Reports the real time taken, the games played, the highest tick rate and
# the process's memory (stackle_soak), and fails when the program ended by
# itself, the timer ran faster than its floor, memory grew, or a file in the
# game directory was written, removed or created.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
hours="${1:?usage: tools/soak/soak.sh VIRTUAL_HOURS [BUILD_DIR]}"
build="${2:-$root/build}"
ms=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600000 }')

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTACKLE_WERROR=ON > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target stackle_soak shipped_data > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
game="$work/game"
mkdir "$game"
cp "$build/share/stackle/"* "$game/"
# Speech: all (line 4), practice (5), Sound Blaster (6), the computer on
# both sides (7), FM music (10); the file's CR LF line ends are kept.
awk 'BEGIN { v[4] = 2; v[5] = 1; v[6] = 2; v[7] = 3; v[10] = 3 }
     NR in v { printf "%d\r\n", v[NR]; next } { print }' "$build/share/stackle/stackle.set" > "$game/stackle.set"

# Names, sizes, modes and times of the directory and every file in it, and
# their contents.
fingerprint() { (cd "$game" && ls -ld --time-style=+%s.%N . && ls -lA --time-style=+%s.%N && sha256sum ./*); }
fingerprint > "$work/before"

echo "soak: $hours virtual hours ($ms ms)"
status=0
"$build/tools/soak/stackle_soak" "$game" "$ms" || status=$?

fingerprint > "$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  echo "FAILED: the game directory changed:"
  diff "$work/before" "$work/after" | sed 's/^/  /'
  status=1
else
  echo "game directory: unchanged ($(ls "$game" | wc -l) files)"
fi
exit "$status"
