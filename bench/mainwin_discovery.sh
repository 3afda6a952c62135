#!/usr/bin/env bash
# Runs the main-window discovery benchmark inside the private test network.
#   bench/mainwin_discovery.sh [BUILD_DIR] [--devices N] [--stock-buffer] [--idle-seconds S]
#                              [--wire-mbps N [--send-threads T]] [--xvfb]
# --wire-mbps: the simulated devices answer at once and their replies leave at that wire
# rate, from T sending threads (4 by default), instead of each device after a random delay.
# --xvfb: the window on a real (virtual) display instead of offscreen; needs Xvfb.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
devices=500
wire=0
threads=4
xvfb=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --devices) devices="$2"; args+=("$1" "$2"); shift 2 ;;
    --wire-mbps) wire="$2"; args+=("$1" "$2"); shift 2 ;;
    --send-threads) threads="$2"; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
# Lan A's subnet holds every device (from 192.0.2.10 on).
prefix=20
[ "$devices" -gt 4000 ] && prefix=18
[ "$devices" -gt 16000 ] && prefix=16
delay=20
sim_pacing=""
if [ "$wire" -gt 0 ]; then
  delay=0
  sim_pacing="--wire-mbps $wire --send-threads $threads"
fi
platform=(QT_QPA_PLATFORM=offscreen)
if [ "$xvfb" = 1 ]; then
  # A display of its own; the window reaches it through its socket in the file system,
  # which the test network's namespaces share.
  display=":$(( 90 + RANDOM % 100 ))"
  Xvfb "$display" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  platform=(QT_QPA_PLATFORM=xcb DISPLAY="$display")
fi
bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" --delay-ms "$delay" --prefix-a "$prefix" \
  --sim-args-a "--devices $devices --subnet-base 192.0.2.10 --prefix $prefix --family 2048 $sim_pacing" \
  -- env "${platform[@]}" "$build/bench/mainwin_discovery" "${args[@]}"
