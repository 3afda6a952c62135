#!/usr/bin/env bash
# Runs the status window refresh benchmark inside the private test network.
#   bench/status_refresh.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
exec bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" --delay-ms 0 \
  -- env QT_QPA_PLATFORM=offscreen "$build/bench/status_refresh"
