#!/usr/bin/env bash
# Plays network games on this machine's loopback through
# scripts/netplay-relay.py, which delays every byte by half the round trip
# each way and, with 1% loss, holds 1% of the pieces back one retransmission
# timeout more (as TCP shows a lost segment), and reports the input delay
# each player feels and whether both machines ended in the same state. No
# root and no netem needed (scripts/netplay-netem.sh uses netem where the
# kernel has it).
#
#   scripts/netplay-delay.sh [BUILD_DIR] [SECONDS] [RTT_MS ...]
#
# Round trips 0 (loopback, no relay), 20, 50 and 100 ms unless given; each
# takes about SECONDS (default 20) plus a second or two.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/netplay-game.sh
netplay_settings "$@"
relay=$(realpath scripts/netplay-relay.py)
work=$(mktemp -d)
relaypid=""
cleanup() {
  [ -n "$relaypid" ] && kill "$relaypid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Free ports for the host and the relay, as the system hands them out.
freeport() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

status=0
for rtt in "${rtts[@]}"; do
  NETPLAY_HOST_PORT=$(freeport)
  address=127.0.0.1:$NETPLAY_HOST_PORT
  if [ "$rtt" -gt 0 ]; then
    relayport=$(freeport)
    python3 "$relay" "$relayport" "$NETPLAY_HOST_PORT" "$rtt" --loss 0.01 > "$work/relay.out" &
    relaypid=$!
    address=127.0.0.1:$relayport
    for _ in $(seq 100); do grep -q listening "$work/relay.out" && break; sleep 0.05; done
  fi
  label="${rtt}ms (relay, 1% loss)"; [ "$rtt" -gt 0 ] || label="loopback"
  netplay_game "$label" "$seconds" "$address" -- || status=1
  if [ -n "$relaypid" ]; then
    kill "$relaypid" 2>/dev/null || true
    wait "$relaypid" 2>/dev/null || true
    relaypid=""
  fi
done
exit $status
