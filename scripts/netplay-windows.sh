#!/usr/bin/env bash
# A network game in two windows on one X display (Xvfb, SDL's x11 driver):
# the host chooses the pairing and types the left password (once wrong;
# the shipped players have empty passwords), the guest gives the right one,
# the left side drops every piece and loses,
# and the host leaves the chart and the title. Both windows take a picture
# at the same virtual times (the start of the game, its middle, the chart
# after it); they must be the same picture on both, and the host's chart
# must record the game. Takes about 40 seconds (the game runs in real time).
#
#   scripts/netplay-windows.sh [BUILD_DIR]
#
# Needs Xvfb (xvfb-run). Keeps the pictures in $NETPLAY_SHOTS when set.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exe=$(realpath "$build/stackle")
shipped=$(realpath "$build/share/stackle")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/h" "$work/g"
cp "$shipped"/* "$work/h/"
cp "$shipped"/* "$work/g/"

cat > "$work/host.keys" <<'KEYS'
1000 Enter
2000 6
2500 Enter
3000 type kkg
3200 Enter
4000 Enter
4700 Enter
KEYS
for ((t = 9000; t < 30000; t += 300)); do echo "$t Space"; done >> "$work/host.keys"
printf '35000 Enter\n37000 Esc\n38000 Esc\n' >> "$work/host.keys"
printf '5700 Enter\n9500 a\n10500 Left\n' > "$work/guest.keys"

times=(8000 20000 36000)
shots() { local who=$1 t; for t in "${times[@]}"; do printf -- '--shot\n%s:%s\n' "$t" "$work/$who-$t.png"; done; }
mapfile -t hostshots < <(shots host)
mapfile -t guestshots < <(shots guest)

cat > "$work/both.sh" <<EOF2
set -u
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
"$exe" --scale 1 --game-dir "$work/h" --host 0 --seed 7 --keys "$work/host.keys" $(printf '%q ' "${hostshots[@]}") 2> "$work/host.err" &
hostpid=\$!
for _ in \$(seq 100); do grep -q 'join code' "$work/host.err" && break; sleep 0.1; done
port=\$(grep -o 'on port [0-9]*' "$work/host.err" | head -1 | cut -d' ' -f3)
code=\$(grep -o 'join code [a-z0-9-]*' "$work/host.err" | head -1 | cut -d' ' -f3)
"$exe" --scale 1 --game-dir "$work/g" --join "127.0.0.1:\$port" "\$code" --keys "$work/guest.keys" $(printf '%q ' "${guestshots[@]}") 2> "$work/guest.err"
guest=\$?
wait \$hostpid
host=\$?
echo "host \$host guest \$guest" > "$work/status"
EOF2
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/both.sh"
status=0
read -r _ hoststatus _ gueststatus < "$work/status"
if [ "$hoststatus" != 0 ] || [ "$gueststatus" != 0 ]; then
  echo "netplay-windows: exit status host $hoststatus, guest $gueststatus" >&2
  cat "$work/host.err" "$work/guest.err" >&2
  status=1
fi
for t in "${times[@]}"; do
  if [ -s "$work/host-$t.png" ] && cmp -s "$work/host-$t.png" "$work/guest-$t.png"; then
    echo "at $t ms: the same picture in both windows"
  else
    echo "at $t ms: the pictures differ or are missing"
    status=1
  fi
done
# The right player won: the host's chart counts one defeat of player 1 by player 2.
python3 - "$work/h/stackle.dat" "$shipped/stackle.dat" <<'PY' || status=1
import struct, sys
after, before = (struct.unpack_from("<h", open(p, "rb").read(), 2)[0] for p in sys.argv[1:3])
print("the host's chart records the game" if after == before + 1 else "the host's chart does not record the game")
sys.exit(0 if after == before + 1 else 1)
PY
if [ -n "${NETPLAY_SHOTS:-}" ]; then mkdir -p "$NETPLAY_SHOTS" && cp "$work"/*.png "$NETPLAY_SHOTS"/; fi
exit $status
