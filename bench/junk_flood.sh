#!/usr/bin/env bash
# Runs the junk-flood benchmark inside the private test network: a reference without the
# flood, then the flood on two reply ports at once and on all six sockets of the adapter,
# each with the debug log off and on, from one sender and from as many as the machine
# keeps busy (its highest rate); each run on a fresh network.
#   bench/junk_flood.sh [BUILD_DIR] [--devices N] [--seconds S]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
shift || true
most=$(( $(nproc) / 2 ))
(( most < 2 )) && most=2
(( most > 8 )) && most=8
run() {
  # shellcheck disable=SC2086
  bash "$top/tests/e2e/netns.sh" run --devsim "$build/tests/sim/devsim" --delay-ms 20 \
    -- "$build/bench/junk_flood" "$@"
}
run "$@" --no-flood
for ports in two all; do
  for log in "" "--logging"; do
    for senders in 1 "$most"; do
      # shellcheck disable=SC2086
      run "$@" --ports "$ports" --senders "$senders" $log
    done
  done
done
