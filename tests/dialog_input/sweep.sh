#!/usr/bin/env bash
# The dialog tables' untouched closes and random acts over records of new seeds: N rounds
# (default 3), each with a seed never run before, over every table binary at once (random
# bytes, mixed small and odd values, zeros; announced fields of the seed; 1 to 20 random acts
# of the seed, then Cancel, Escape or OK, on those records and on the tables' own; and, on the
# tables' own records, random acts, OK and Apply while the simulated device changes its
# settings underneath, sometimes unheard, and sends second, different copies of its records:
# ChangedUnderneathActs, LauncherUnderneath and DeviceMenuUnderneath, on every family that
# offers each dialog). A failure
# prints its seed and its acts; to replay it, QV_SWEEP_SEED=<seed> with the test binary and
# the run's name.
#
#   bash tests/dialog_input/sweep.sh [N]     (BUILD_DIR: the build folder, default build/)
#   QV_JOBS=N runs at most N binaries at once (default: one per processor)
set -uo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$top/build}"
rounds="${1:-3}"
jobs="${QV_JOBS:-$(nproc)}"
if ! [[ "$rounds" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "sweep: the number of rounds must be a whole number from 1 to 9999 (it is \"$rounds\")" >&2
  exit 2
fi
if ! [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "sweep: QV_JOBS must be a whole number from 1 to 9999 (it is \"$jobs\")" >&2
  exit 2
fi
binaries=()
for name in dialog_input/dialog_input_launcher_test dialog_input/dialog_input_device_menu_test \
            dialog_input/clockconfig_dialogtable_local_test dialog_input/clockconfig_dialogtable_inputs_test \
            dialog_input/clockconfig_dialogtable_outputs_test; do
  if [ ! -x "$build/tests/$name" ]; then
    echo "sweep: $build/tests/$name is not built (bash scripts/build first)" >&2
    exit 2
  fi
  binaries+=("$build/tests/$name")
done
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
failed=0
for ((round = 1; round <= rounds; ++round)); do
  # A seed of 48 random bits: another each round, printed before it runs.
  seed=$(( $(od -An -N6 -tu8 /dev/urandom | tr -d ' ') ))
  echo "sweep: round $round of $rounds, seed $seed"
  # Each binary split into shards so that the processors share the work; only the runs on
  # the seeded records.
  shards=$(( jobs > 1 ? jobs : 1 ))
  for bin in "${binaries[@]}"; do
    for ((shard = 0; shard < shards; ++shard)); do
      log="$logs/$(basename "$bin").$shard.log"
      QT_QPA_PLATFORM=offscreen QV_SWEEP_SEED=$seed GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        "$bin" --gtest_filter="*Random${seed}*:*Mixed${seed}*:*Zeros${seed}*:*Acts${seed}*:*Underneath${seed}*" >"$log" 2>&1 &
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    done
  done
  wait
  for log in "$logs"/*.log; do
    # (Each failed run once: its line with the time it took, not the summary's again.)
    if grep -q '^\[  FAILED  \].* ms)$' "$log"; then
      failed=1
      grep '^\[  FAILED  \].* ms)$' "$log" | sed -E "s/^\[  FAILED  \] ([^,]*),.*/sweep: seed $seed: \1/"
    elif ! grep -q '^\[  PASSED  \]' "$log"; then
      failed=1
      echo "sweep: seed $seed: $(basename "$log" .log) ended without a result:"
      tail -5 "$log"
    fi
  done
  rm -f "$logs"/*.log
done
if [ "$failed" -ne 0 ]; then
  echo "sweep: failures above; replay one with QV_SWEEP_SEED=<seed> $build/tests/<binary> --gtest_filter=<run>"
  exit 1
fi
echo "sweep: $rounds round(s) passed"
