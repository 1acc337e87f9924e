#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan) and fuzzes each for SECONDS (default 60) from a copy
# of its committed corpus, the seconds split evenly over the kernel sets this machine runs
# (VANTOR_ONLY=<set>, the sets of src/support/KernelSets.inc), each set going on from the corpus
# the last one grew. Exits non-zero on any finding; the crashing input is left in
# build/fuzz/findings/<target>/<set>-* to be committed under fuzz/regressions/<target>/ once fixed.
#   bash fuzz/run-fuzzers.sh 600      # ten minutes each, locally
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

# The sets this machine runs: a target exits with status 77 before any input where it lacks one.
sets=()
for set in $(sed -n 's/^VANTOR_KERNEL_SET(\([A-Za-z0-9_]*\),.*/\1/p' src/support/KernelSets.inc); do
  status=0
  VANTOR_ONLY=$set build/fuzz/fuzz/fuzz_stamps -runs=0 >/dev/null 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    sets+=("$set")
  elif [ "$status" -ne 77 ]; then
    echo "fuzz_stamps fails to start on kernel set $set (exit status $status)"
    exit 1
  fi
done
share=$((seconds / ${#sets[@]}))
[ "$share" -ge 1 ] || share=1
echo "kernel sets: ${sets[*]} (${share}s each a target)"

total=0
for target in float_buffer fixed_buffer stamps picture c_api; do
  work="build/fuzz/work/$target"
  findings="build/fuzz/findings/$target"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp fuzz/corpus/"$target"/* "$work"/
  cp fuzz/regressions/"$target"/* "$work"/ 2>/dev/null || true
  for set in "${sets[@]}"; do
    log="build/fuzz/$target.$set.log"
    status=0
    VANTOR_ONLY=$set ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/fuzz_"$target" \
        -max_total_time="$share" -print_final_stats=1 -artifact_prefix="$findings/$set-" \
        -rss_limit_mb=2048 "$work" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    echo "fuzz_$target on $set: ${runs:-0} executions in ${share}s (${rate:-0} a second), ${cov:-cov: ?}, exit status $status"
    total=$((total + ${runs:-0}))
    if [ "$status" -ne 0 ]; then
      tail -n 40 "$log"
      echo "fuzz_$target found a problem on kernel set $set; the input is in $findings"
      echo "(replay: VANTOR_ONLY=$set build/fuzz/fuzz/fuzz_$target $findings/$set-<file>)"
      exit 1
    fi
  done
done
echo "fuzzing clean: $total executions in all"
