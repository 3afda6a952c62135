#!/usr/bin/env bash
# Runs the spoofed-acknowledgement benchmark inside the private test network.
#   bench/spoofed_acks.sh [BUILD_DIR] [--senders N] [--codes N]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
exec bash "$top/tests/e2e/netns.sh" run --no-sim -- "$build/bench/spoofed_acks" "$@"
