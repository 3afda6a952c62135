#!/usr/bin/env bash
# Runs the junk-flood benchmark inside the private test network: a reference without the
# flood, then the flood with the debug log off and on, each on a fresh network.
#   bench/junk_flood.sh [BUILD_DIR] [--devices N] [--seconds S] [--senders K]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
for run in "--no-flood" "" "--logging"; do
  # shellcheck disable=SC2086
  bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" --delay-ms 20 \
    -- "$build/bench/junk_flood" "$@" $run
done
