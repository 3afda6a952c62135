#!/usr/bin/env bash
# Runs the receive-burst benchmark inside the private test network.
#   bench/recv_burst.sh [BUILD_DIR] [--devices N]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
exec bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" --delay-ms 0 \
  -- "$build/bench/recv_burst" "$@"
