#!/usr/bin/env bash
# Plays network games between two network namespaces joined by a virtual
# link, with tc netem adding a round trip of 0 (none), 20, 50 and 100 ms and
# 1% packet loss, and reports the input delay each player feels (from a key
# typed to the machine taking it, in wall time) and whether both machines
# ended in the same state. Both sides run in real time (SDL's dummy video
# and audio drivers), each with a key script.
#
#   sudo scripts/netplay-netem.sh [BUILD_DIR] [SECONDS] [RTT_MS ...]
#
# Needs root (namespaces), iproute2 (ip, tc) and the netem queueing
# discipline. Where the kernel has no netem (some containers and virtual
# machines), the games run on this machine's loopback through
# scripts/netplay-relay.py, which delays every byte by half the round trip
# each way and holds 1% of the pieces back 200 ms in place of a lost packet.
# Takes about SECONDS (default 20) plus a few per round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
shift $(( $# > 2 ? 2 : $# ))
rtts=("$@")
[ ${#rtts[@]} -eq 0 ] && rtts=(0 20 50 100)
exe=$(realpath "$build/stackle")
shipped=$(realpath "$build/share/stackle")
[ "$(id -u)" -eq 0 ] || { echo "netplay-netem: run as root" >&2; exit 2; }
command -v tc >/dev/null || { echo "netplay-netem: needs tc (iproute2)" >&2; exit 2; }
relay=""

work=$(mktemp -d)
hostns=stackle-nh$$
guestns=stackle-ng$$
cleanup() {
  ip netns del "$hostns" 2>/dev/null || true
  ip netns del "$guestns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$hostns"
ip netns add "$guestns"
ip link add stk-h$$ type veth peer name stk-g$$
ip link set stk-h$$ netns "$hostns"
ip link set stk-g$$ netns "$guestns"
ip -n "$hostns" addr add 10.77.0.1/24 dev stk-h$$
ip -n "$guestns" addr add 10.77.0.2/24 dev stk-g$$
for ns in "$hostns" "$guestns"; do ip -n "$ns" link set lo up; done
ip -n "$hostns" link set stk-h$$ up
ip -n "$guestns" link set stk-g$$ up
if ! tc -n "$hostns" qdisc replace dev stk-h$$ root netem delay 1ms 2>/dev/null; then
  echo "netplay-netem: this kernel has no netem; using the user-space relay on loopback"
  relay=$(realpath scripts/netplay-relay.py)
fi
tc -n "$hostns" qdisc del dev stk-h$$ root 2>/dev/null || true

ms=$((seconds * 1000))
# Keys the title screen takes and ignores: the host types y, the guest x.
for ((t = 1000; t < ms - 2000; t += 250)); do echo "$t y"; done > "$work/host.keys"
for ((t = 1125; t < ms - 2000; t += 250)); do echo "$t x"; done > "$work/guest.keys"

status=0
for rtt in "${rtts[@]}"; do
  address=10.77.0.1:5029
  if [ -n "$relay" ]; then
    # Both in the host's namespace, the guest through the relay.
    ip netns exec "$hostns" "$relay" 5030 5029 "$rtt" --loss "$([ "$rtt" -gt 0 ] && echo 0.01 || echo 0)" &
    relaypid=$!
    sleep 1  # the relay listens
    guestrun=(ip netns exec "$hostns")
    address=127.0.0.1:5030
  else
    guestrun=(ip netns exec "$guestns")
    for ns in "$hostns" "$guestns"; do
      dev=$([ "$ns" = "$hostns" ] && echo stk-h$$ || echo stk-g$$)
      if [ "$rtt" -gt 0 ]; then
        tc -n "$ns" qdisc replace dev "$dev" root netem delay "$((rtt / 2))ms" loss 1%
      else
        tc -n "$ns" qdisc del dev "$dev" root 2>/dev/null || true
      fi
    done
  fi
  rm -rf "$work/h" "$work/g"
  mkdir -p "$work/h" "$work/g"
  cp "$shipped"/* "$work/h/"
  cp "$shipped"/* "$work/g/"
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy STACKLE_NET_STATS=1
  ip netns exec "$hostns" "$exe" --game-dir "$work/h" --host 5029 --seed 1 --keys "$work/host.keys" \
    --run-for "$ms" --state "$((ms - 500)):$work/host.json" 2> "$work/host.err" &
  hostpid=$!
  for _ in $(seq 100); do grep -q 'join code' "$work/host.err" && break; sleep 0.1; done
  code=$(grep -o 'join code [a-z0-9-]*' "$work/host.err" | cut -d' ' -f3)
  "${guestrun[@]}" "$exe" --game-dir "$work/g" --join "$address" "$code" --keys "$work/guest.keys" \
    --run-for "$ms" --state "$((ms - 500)):$work/guest.json" 2> "$work/guest.err" ||
    { status=1; kill "$hostpid" 2>/dev/null || true; }
  wait "$hostpid" || status=1
  [ -n "$relay" ] && { kill "$relaypid" 2>/dev/null; wait "$relaypid" 2>/dev/null || true; }
  for side in host guest; do
    grep -o 'input delay.*' "$work/$side.err" | sed "s/^/${rtt}ms $side: /" || echo "${rtt}ms $side: (none)"
  done
  if cmp -s "$work/host.json" "$work/guest.json"; then
    echo "${rtt}ms: both machines ended in the same state"
  else
    echo "${rtt}ms: the states differ or are missing"; status=1
    cat "$work/host.err" "$work/guest.err"
  fi
done
exit $status
