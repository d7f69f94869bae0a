#!/usr/bin/env bash
# What the window shows, against the picture the machine scans out: the game
# in a window of 1280 x 960 under Xvfb (SDL's x11 driver), filling the X
# screen; once drawn by the host itself into the window's own pixels (as
# wherever OpenGL runs on the processor) and once through SDL's software
# renderer. The chart screen, reached from the title, is taken from Xvfb's
# screen and compared with the --shot of the same moment: the host's own
# drawing exactly, SDL's within a tolerance (its filter rounds otherwise).
#   scripts/window-picture-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
command -v Xvfb > /dev/null || { echo "needs Xvfb (scripts/install-deps.sh installs it)"; exit 2; }
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
mkdir -p "$work/fb"
Xvfb ":$display" -screen 0 1280x960x24 -fbdir "$work/fb" -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "$work/fb/Xvfb_screen0" ] && [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

status=0
check() {
  local name=$1 tolerance=$2 dir="$work/$1"
  shift 2
  mkdir -p "$dir/game"
  cp "$build/share/stackle/"* "$dir/game/"
  # Music off: the chart screen then stands still once drawn.
  awk 'NR == 10 { print "0\r"; next } { print }' "$dir/game/stackle.set" > "$dir/s" && mv "$dir/s" "$dir/game/stackle.set"
  printf '1000 Enter\n' > "$dir/keys"
  env DISPLAY=":$display" SDL_AUDIODRIVER=dummy "$@" "$build/stackle" --scale 2 --game-dir "$dir/game" \
    --keys "$dir/keys" --shot "4000:$dir/chart.png" > "$dir/out" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do [ -s "$dir/chart.png" ] && break; sleep 0.1; done
  sleep 1.5
  cp "$work/fb/Xvfb_screen0" "$dir/screen.xwd"
  kill -TERM $pid 2> /dev/null || true
  wait $pid || true
  if [ ! -s "$dir/chart.png" ]; then
    echo "window picture ($name): no picture taken"; cat "$dir/out"; status=1; return
  fi
  if out=$(python3 scripts/window_picture.py "$dir/screen.xwd" "$dir/chart.png" "$tolerance"); then
    echo "window picture ($name): $out"
  else
    echo "window picture ($name): FAILED: $out"; status=1
    if [ -n "${WINDOW_SHOTS:-}" ]; then mkdir -p "$WINDOW_SHOTS" && cp "$dir/screen.xwd" "$dir/chart.png" "$WINDOW_SHOTS/"; fi
  fi
}
check own-pixels 0
check renderer 8 SDL_RENDER_DRIVER=software
exit $status
