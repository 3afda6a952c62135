#!/usr/bin/env bash
# Runs the first-platform update-throughput benchmark inside the private test network.
#   bench/update_first_throughput.sh [BUILD_DIR] [--kib N] [--repeat MS] [--loss P,...] [--seeds N,...]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
exec bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" \
  -- "$build/bench/update_first_throughput" "$@"
