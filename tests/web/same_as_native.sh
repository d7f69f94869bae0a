#!/usr/bin/env bash
# The wasm build of the program and machine (run by node, headless) against
# the native build: a practice game of two computer players with FM music
# and speech on every adapter (each graphics level, so every row of
# scaleToScreen) must give the same state, port trace and sound.
#   tests/web/same_as_native.sh NATIVE_STACKLE STACKLE_NODE_JS SHIPPED_DIR
set -euo pipefail
native=$1 wasm=$2 shipped=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/base"
cp "$shipped"/* "$dir/base/"
awk 'NR == 5 { print "1\r"; next } NR == 7 { print "3\r"; next } { print }' "$shipped/stackle.set" > "$dir/base/stackle.set"
printf '1000 Enter\n' > "$dir/keys"
failed=0
for adapter in svga vga ega cga; do
  for build in native wasm; do
    out="$dir/$build-$adapter"
    cp -r "$dir/base" "$out"
    args=(--headless --adapter "$adapter" --game-dir "$out" --keys "$dir/keys" --seed 11 --run-for 40000
          --state "39000:$out/state.json" --trace "$out/trace.txt" --audio "$out/sound.wav")
    if [ "$build" = native ]; then "$native" "${args[@]}"; else node "$wasm" "${args[@]}"; fi
  done
  for f in state.json trace.txt sound.wav; do
    if cmp -s "$dir/native-$adapter/$f" "$dir/wasm-$adapter/$f"; then
      echo "ok   $adapter: the same $f"
    else
      echo "FAIL $adapter: $f differs"
      failed=1
    fi
  done
done
exit $failed
