#!/usr/bin/env bash
# Every byte value in place of and before every byte of both programs' settings files,
# every cut, and seeded files with two or three bytes changed in different lines, each
# checked through a start, the save at exit and another start (the tests run a fixed sample).
#   bash tests/settings/mutation_sweep.sh [BUILD_DIR]
# SWEEP_JOBS=N runs N processes side by side (default: one per processor); SETTINGS_SEEDED=N
# (default 20000) and SETTINGS_SEED=S (default: a new one, printed) set the seeded files.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-${BUILD_DIR:-$top/build}}"
BUILD_DIR="$build" bash "$top/scripts/build" settings_lines_test
jobs="${SWEEP_JOBS:-$(nproc)}"
seeded="${SETTINGS_SEEDED:-20000}"
seed="${SETTINGS_SEED:-$(od -An -N6 -tu8 /dev/urandom | tr -d ' ')}"
echo "mutation sweep: $jobs processes, $seeded seeded files of seed $seed (SETTINGS_SEED=$seed replays them)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
pids=()
for ((k = 0; k < jobs; k++)); do
  SETTINGS_MUTATIONS=all SETTINGS_SEEDED="$seeded" SETTINGS_SEED="$seed" SETTINGS_SHARD="$k/$jobs" \
    "$build/tests/settings/settings_lines_test" --gtest_filter='SettingsLines.EveryByteChange*' \
    >"$logs/$k.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((k = 0; k < jobs; k++)); do
  if ! wait "${pids[$k]}"; then
    failed=1
    echo "--- part $k of $jobs failed:"
    cat "$logs/$k.log"
  fi
done
for app in TZKUpdate Trawlmark; do
  grep -h "^$app: " "$logs"/*.log | awk -v app="$app" \
    '{ n += $2; singles = $7; } END { printf "%s: %d damaged files checked (%d single changes and cuts)\n", app, n, singles }'
done
exit "$failed"
