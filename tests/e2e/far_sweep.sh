#!/usr/bin/env bash
# Runs the far-device end-to-end tests (the CTest tests named *_far) under N new seeds, one
# seed after the other, and prints for each seed the tests that failed under it, with the
# command that replays them. Exit status 0 when every run passed, 1 after any failure,
# 64 for a usage error.
#
#   tests/e2e/far_sweep.sh N [BUILD_DIR] [-- CTEST_ARGS...]
#
# BUILD_DIR defaults to build/ of this tree; CTEST_ARGS go to ctest (e.g. -j2, or -R to pick
# some of the far tests).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
usage() {
  sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 64
}
[ $# -ge 1 ] || usage
runs="$1"
shift
[[ "$runs" =~ ^[1-9][0-9]{0,3}$ ]] || usage
build="$top/build"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  build="$1"
  shift
fi
[ $# -gt 0 ] && { [ "$1" = "--" ] || usage; shift; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "far_sweep.sh: no CTest tree in $build" >&2; exit 64; }

failed_runs=0
for i in $(seq 1 "$runs"); do
  seed=$(( $(od -An -N4 -tu4 /dev/urandom | tr -d ' ') % 999999999 + 1 ))
  echo "far_sweep.sh: run $i of $runs, seed $seed"
  log="$(mktemp "${TMPDIR:-/tmp}/far-sweep-$seed.XXXXXX")"
  if (cd "$build" && QV_FAR_SEED="$seed" QT_QPA_PLATFORM=offscreen ctest -R '_far$' --output-on-failure "$@") \
       >"$log" 2>&1; then
    echo "far_sweep.sh: seed $seed passed"
    rm -f "$log"
  else
    failed_runs=$((failed_runs + 1))
    echo "far_sweep.sh: seed $seed FAILED (output kept in $log):"
    grep -E '^\s+[0-9]+ - ' "$log" | sed 's/^/  /'
    echo "  replay: (cd $build && QV_FAR_SEED=$seed ctest -R '<name>_far' --output-on-failure)"
  fi
done
echo "far_sweep.sh: $((runs - failed_runs)) of $runs seeds passed"
[ "$failed_runs" -eq 0 ]
