#!/usr/bin/env bash
# The test command as CI and a newcomer meet it: clones this repository's checked-out commit
# (what is committed, not what is only in the working tree) into a scratch folder and runs
# `bash .ci/run` there (CI=true: every test and the fuzz step), limited to the given
# processors with taskset and without any compiler cache, so that every file is compiled.
# Prints the wall-clock time and the figures the test command prints at its end (set-up,
# build, tests by label, fuzz step, the slowest tests); the whole output is kept in the log.
# Not run by the tests; on two processors it takes well over half an hour.
#
#   bench/fresh_clone_test.sh [--cpus LIST] [--keep] [--log FILE]
#     --cpus LIST  the processors, as taskset takes them (default 0,1: two processors)
#     --keep       leaves the clone and its build folders in place (they take some GB)
#     --log FILE   the test command's whole output (default: fresh_clone_test.log in /tmp)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cpus="0,1"
keep=0
log="${TMPDIR:-/tmp}/fresh_clone_test.log"
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus="${2:?--cpus takes a processor list}"; shift 2 ;;
    --keep) keep=1; shift ;;
    --log) log="${2:?--log takes a file}"; shift 2 ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 64 ;;
  esac
done
command -v taskset >/dev/null || { echo "fresh_clone_test: taskset is missing (util-linux)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/fresh_clone_test.XXXXXX")"
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$work"' EXIT
fi
git clone --quiet --no-hardlinks "$top" "$work/clone"
git -C "$work/clone" checkout --quiet "$(git -C "$top" rev-parse HEAD)"

# No compiler cache: neither a launcher CMake would take from the environment nor ccache's own.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER QV_JOBS QV_WAIT_TESTS QV_GUI_TESTS BUILD_DIR
export CCACHE_DISABLE=1
commit="$(git -C "$work/clone" rev-parse --short HEAD)"
echo "fresh_clone_test: commit $commit on processors $cpus ($(taskset -c "$cpus" nproc) of $(nproc --all))," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; the output goes to $log"
began=$SECONDS
status=0
(cd "$work/clone" && CI=true taskset -c "$cpus" bash .ci/run) >"$log" 2>&1 || status=$?
took=$((SECONDS - began))

# The test command's own summary, from its heading to the end.
sed -n '/^test: time taken$/,$p' "$log"
printf 'fresh_clone_test: %d min %02d s from the clone to the end, exit status %d; load average %s at the end\n' \
  $((took / 60)) $((took % 60)) "$status" "$(cut -d' ' -f1-3 /proc/loadavg)"
[ "$keep" -eq 1 ] && echo "fresh_clone_test: the clone stays in $work/clone"
exit "$status"
