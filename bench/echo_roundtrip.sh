#!/usr/bin/env bash
# Runs the echo test round-trip benchmark inside the private test network.
#   bench/echo_roundtrip.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
exec bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" --delay-ms 0 \
  -- "$build/bench/echo_roundtrip"
