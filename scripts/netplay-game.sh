# Sourced by the network game measurements: one paced game between a host
# and a guest, each in its own copy of the shipped files with its own key
# script, and what it showed.
#
#   netplay_game LABEL SECONDS GUEST_ADDRESS [HOST_PREFIX...] -- [GUEST_PREFIX...]
#
# Needs $exe, $shipped and $work. Both sides run in real time (SDL's dummy
# video and audio drivers) with STACKLE_NET_STATS, so each reports the input
# delay its player felt: from a key typed to its machine taking it, in wall
# time. Prints those and whether both machines ended in the same state;
# returns non-zero when they did not.
# The measurements' command line, BUILD_DIR SECONDS RTT_MS...: sets $exe,
# $shipped, $seconds (default 20) and the round trips $rtts (0, 20, 50 and
# 100 ms unless given).
netplay_settings() {
  local build=${1:-build}
  seconds=${2:-20}
  shift $(( $# > 2 ? 2 : $# ))
  rtts=("$@")
  [ ${#rtts[@]} -eq 0 ] && rtts=(0 20 50 100)
  exe=$(realpath "$build/stackle")
  shipped=$(realpath "$build/share/stackle")
}

netplay_game() {
  local label=$1 seconds=$2 address=$3
  shift 3
  local hostrun=() guestrun=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do hostrun+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  guestrun=("$@")
  local ms=$((seconds * 1000)) t
  # Keys the title screen takes and ignores: the host types y, the guest x.
  for ((t = 1000; t < ms - 2000; t += 250)); do echo "$t y"; done > "$work/host.keys"
  for ((t = 1125; t < ms - 2000; t += 250)); do echo "$t x"; done > "$work/guest.keys"
  rm -rf "$work/h" "$work/g" "$work/host.json" "$work/guest.json"
  mkdir -p "$work/h" "$work/g"
  cp "$shipped"/* "$work/h/"
  cp "$shipped"/* "$work/g/"
  local port=${address##*:}
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy STACKLE_NET_STATS=1 \
    "${hostrun[@]}" "$exe" --game-dir "$work/h" --host "$NETPLAY_HOST_PORT" --seed 1 --keys "$work/host.keys" \
    --run-for "$ms" --state "$((ms - 500)):$work/host.json" 2> "$work/host.err" &
  local hostpid=$! code="" status=0 _
  for _ in $(seq 100); do grep -q 'join code' "$work/host.err" && break; sleep 0.1; done
  code=$(grep -o 'join code [a-z0-9-]*' "$work/host.err" | cut -d' ' -f3)
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy STACKLE_NET_STATS=1 \
    "${guestrun[@]}" "$exe" --game-dir "$work/g" --join "$address" "$code" --keys "$work/guest.keys" \
    --run-for "$ms" --state "$((ms - 500)):$work/guest.json" 2> "$work/guest.err" ||
    { status=1; kill "$hostpid" 2>/dev/null || true; }
  wait "$hostpid" || status=1
  local side
  for side in host guest; do
    grep -o 'input delay.*' "$work/$side.err" | sed "s/^/$label $side: /" || echo "$label $side: (none)"
  done
  if [ $status -eq 0 ] && cmp -s "$work/host.json" "$work/guest.json"; then
    echo "$label: both machines ended in the same state"
  else
    echo "$label: the states differ or are missing"
    cat "$work/host.err" "$work/guest.err"
    status=1
  fi
  return $status
}
