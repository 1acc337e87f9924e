#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan) and fuzzes each for SECONDS (default 60) from a copy
# of its committed corpus. Exits non-zero on any finding; the crashing input is left in
# build/fuzz/findings/<target>/ to be committed under fuzz/regressions/<target>/ once fixed.
#   bash fuzz/run-fuzzers.sh 600      # ten minutes each, locally
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
total=0
for target in float_buffer fixed_buffer stamps picture c_api; do
  work="build/fuzz/work/$target"
  findings="build/fuzz/findings/$target"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp fuzz/corpus/"$target"/* "$work"/
  cp fuzz/regressions/"$target"/* "$work"/ 2>/dev/null || true
  log="build/fuzz/$target.log"
  status=0
  ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$findings/" -rss_limit_mb=2048 "$work" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "fuzz_$target: ${runs:-0} executions in ${seconds}s (${rate:-0} a second), exit status $status"
  total=$((total + ${runs:-0}))
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz_$target found a problem; the input is in $findings"
    exit 1
  fi
done
echo "fuzzing clean: $total executions in all"
