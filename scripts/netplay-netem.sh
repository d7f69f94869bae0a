#!/usr/bin/env bash
# Plays network games between two network namespaces joined by a virtual
# link, with tc netem adding a round trip of 0 (none), 20, 50 and 100 ms and
# 1% packet loss, and reports the input delay each player feels (from a key
# typed to the machine taking it, in wall time) and whether both machines
# ended in the same state.
#
#   sudo scripts/netplay-netem.sh [BUILD_DIR] [SECONDS] [RTT_MS ...]
#
# Needs root (namespaces), iproute2 (ip, tc) and the netem queueing
# discipline. Where the kernel has no netem (some containers and virtual
# machines), scripts/netplay-delay.sh measures the same through a delaying
# relay on loopback, without root. Takes about SECONDS (default 20) plus a
# few per round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/netplay-game.sh
netplay_settings "$@"
[ "$(id -u)" -eq 0 ] || { echo "netplay-netem: run as root" >&2; exit 2; }
command -v tc >/dev/null || { echo "netplay-netem: needs tc (iproute2)" >&2; exit 2; }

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
  echo "netplay-netem: this kernel has no netem; scripts/netplay-delay.sh measures through a relay instead" >&2
  exit 2
fi
tc -n "$hostns" qdisc del dev stk-h$$ root 2>/dev/null || true

NETPLAY_HOST_PORT=5029
status=0
for rtt in "${rtts[@]}"; do
  for ns in "$hostns" "$guestns"; do
    dev=$([ "$ns" = "$hostns" ] && echo stk-h$$ || echo stk-g$$)
    if [ "$rtt" -gt 0 ]; then
      tc -n "$ns" qdisc replace dev "$dev" root netem delay "$((rtt / 2))ms" loss 1%
    else
      tc -n "$ns" qdisc del dev "$dev" root 2>/dev/null || true
    fi
  done
  netplay_game "${rtt}ms (netem, 1% loss)" "$seconds" 10.77.0.1:5029 ip netns exec "$hostns" -- \
    ip netns exec "$guestns" || status=1
done
exit $status
