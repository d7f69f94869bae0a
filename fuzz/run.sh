#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while.
#
#   fuzz/run.sh [SECONDS] [-j N] [TARGET ...]
#
# SECONDS per target (default 60), or 10 million runs if those come first;
# -j N runs N targets at once (default 1);
# the targets named, or all of them. Each starts from its seeds in
# fuzz/corpus/TARGET and keeps what it learns in build-fuzz/corpus/TARGET
# (never in the source tree). A finding is written to
# build-fuzz/findings/TARGET/ and makes the script fail; reproduce it with
#   build-fuzz/fuzz/fuzz_TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    *[!0-9]*) targets+=("$1"); shift ;;
    *) seconds="$1"; shift ;;
  esac
done
all=(settings chart module bank wav logo blaster command_line key_script replay net_message)
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

# The longest input worth trying: a whole module or phrase, a bank.
max_len() {
  case "$1" in
    module) echo 33000 ;;
    wav) echo 33000 ;;
    bank) echo 9000 ;;
    replay) echo 24000 ;;
    *) echo 4096 ;;
  esac
}

scripts/install-deps.sh --fuzz
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTACKLE_WERROR=ON -DSTACKLE_FUZZ=ON -DSTACKLE_BENCH=OFF > /dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_targets

run_one() {
  local t="$1"
  local work="$dir/corpus/$t" findings="$dir/findings/$t" log="$dir/logs/$t.log"
  mkdir -p "$work" "$findings" "$dir/logs"
  local status=0
  "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -runs=10000000 -timeout=20 -max_len="$(max_len "$t")" \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" > "$log" 2>&1 || status=$?
  local runs time
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    printf '%-13s %12s runs %6s s  ok\n' "$t" "${runs:-?}" "${time:-$seconds}"
  else
    printf '%-13s %12s runs %6s s  FINDING (status %d), see %s\n' "$t" "${runs:-?}" "${time:-?}" "$status" "$log"
    grep -E 'ERROR|runtime error|fuzz check failed|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
  return "$status"
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$dir/fuzz/fuzz_$t" ]; then
    echo "no such fuzz target: $t (have: ${all[*]})" >&2
    exit 2
  fi
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
