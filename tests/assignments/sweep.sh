#!/usr/bin/env bash
# Runs the assignment dialogs' network-wide sweep over more seeds than CI does:
#   tests/assignments/sweep.sh [COUNT [FIRST]]   (from the source tree, after a build in build/)
# COUNT seeds (default 25; about 9 s each for both dialogs, within the test's 300 s limit) from FIRST
# (default: a random one); a failure names its seed, and QV_ASSIGN_SWEEP_SEEDS="SEED 1"
# replays it. Needs root (the private test network).
set -euo pipefail
count=${1:-25}
first=${2:-$((RANDOM * 32768 + RANDOM))}
cd "$(dirname "$0")/../../build"
echo "seeds $first to $((first + count - 1))"
QV_ASSIGN_SWEEP_SEEDS="$first $count" QT_QPA_PLATFORM=offscreen \
  ctest -R '^assignments_network_e2e_test$' --output-on-failure
