#!/usr/bin/env bash
# Runs the assignment dialogs' network-wide sweep over more seeds than CI does:
#   tests/assignments/sweep.sh [COUNT [FIRST]]   (from anywhere; BUILD_DIR: the build folder,
#                                                 default build/)
# It first builds what it runs (the sweep's test and the device simulator, through
# scripts/build), so it works after the demo's build, which builds no tests, as after the
# test command's. COUNT seeds (default 20; about 6 s each for both dialogs, within the
# test's 300 s limit) from FIRST (default: a random one); a failure names its seed, and
# QV_ASSIGN_SWEEP_SEEDS="SEED 1" replays it. Needs root (the private test network).
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$top/build}"
count=${1:-20}
first=${2:-$((RANDOM * 32768 + RANDOM))}
BUILD_DIR="$build" bash "$top/scripts/build" assignments_network_e2e_test devsim
cd "$build"
echo "seeds $first to $((first + count - 1))"
QV_ASSIGN_SWEEP_SEEDS="$first $count" QT_QPA_PLATFORM=offscreen \
  ctest -R '^assignments_network_e2e_test_[0-9]+of[0-9]+$' --output-on-failure
