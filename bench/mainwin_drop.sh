#!/usr/bin/env bash
# Runs the main-window drop benchmark in a network namespace of its own (it sends nothing:
# the process has no interface records, but a Discover is pressed all the same).
#   bench/mainwin_drop.sh [BUILD_DIR] [--devices N,M]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
exec unshare -n env QT_QPA_PLATFORM=offscreen "$build/bench/mainwin_drop" "$@"
