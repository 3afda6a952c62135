#!/usr/bin/env bash
# Runs the main-window discovery benchmark inside the private test network.
#   bench/mainwin_discovery.sh [BUILD_DIR] [--devices N] [--stock-buffer] [--idle-seconds S]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
devices=500
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [ "${args[$i]}" = "--devices" ] && devices="${args[$((i + 1))]}"
done
# Lan A's subnet holds every device (from 192.0.2.10 on).
prefix=20
[ "$devices" -gt 4000 ] && prefix=18
[ "$devices" -gt 16000 ] && prefix=16
exec bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" --delay-ms 20 --prefix-a "$prefix" \
  --sim-args-a "--devices $devices --subnet-base 192.0.2.10 --prefix $prefix --family 2048" \
  -- env QT_QPA_PLATFORM=offscreen "$build/bench/mainwin_discovery" "${args[@]}"
