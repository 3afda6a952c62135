#!/usr/bin/env bash
# The main window's processor time and wake-ups while idle, inside the private test network:
# S seconds with nothing found, then S seconds with N devices listed (found by one Discover),
# the window on a virtual display (Xvfb), or offscreen with --offscreen. Each figure is the
# scheduler's own account (/proc/PID/task/TID/schedstat and the voluntary context switches),
# for the whole program and per thread.
#   bench/mainwin_idle.sh [BUILD_DIR] [--devices N] [--seconds S] [--offscreen]
# Defaults: 2000 devices, 60 seconds.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
devices=2000
seconds=60
display=(--xvfb)
while [ $# -gt 0 ]; do
  case "$1" in
    --devices) devices="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --offscreen) display=(); shift ;;
    *) echo "mainwin_idle.sh: unknown option $1" >&2; exit 64 ;;
  esac
done
exec bash "$top/bench/mainwin_discovery.sh" "$build" --devices "$devices" --idle-seconds "$seconds" "${display[@]}"
