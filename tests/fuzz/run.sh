#!/usr/bin/env bash
# Runs one libFuzzer target for a while and adds the inputs that reach new code to its
# stored corpus (tests/fuzz/corpus/TARGET/), which the replayers then run as tests.
#   tests/fuzz/run.sh TARGET SECONDS [extra libFuzzer options...]
# Builds the fuzzing build first (build.sh). Crash inputs go to
# <fuzz build>/fuzz-artifacts/TARGET/; the exit status is the fuzzer's.
# FUZZ_JOBS runs that many fuzzing processes side by side (default 1).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
target="${1:?usage: run.sh TARGET SECONDS [libFuzzer options...]}"
seconds="${2:?usage: run.sh TARGET SECONDS [libFuzzer options...]}"
shift 2
build="${FUZZ_BUILD_DIR:-$top/build-fuzz}"
# FUZZ_NO_BUILD=1 skips the build (when several run.sh share one fuzzing build).
[ "${FUZZ_NO_BUILD:-0}" = 1 ] || FUZZ_BUILD_DIR="$build" bash "$here/build.sh"

# Targets live in tests/fuzz/ or in a folder of their own (tests/fuzz_<target>/).
binary="$(find "$build/tests" -type f -name "fuzz_$target" -perm -u+x 2>/dev/null | head -n 1)"
corpus="$here/corpus/$target"
[ -x "$binary" ] || { echo "run.sh: no fuzz target '$target'" >&2; exit 2; }
mkdir -p "$corpus"
artifacts="$build/fuzz-artifacts/$target"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/new"

options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${FUZZ_MAX_LEN:-4096}"
         -print_final_stats=1 -artifact_prefix="$artifacts/")
[ -f "$here/dict/$target.dict" ] && options+=(-dict="$here/dict/$target.dict")
jobs="${FUZZ_JOBS:-1}"
[ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")

status=0
# New inputs land in the first folder; the stored corpus is read as a starting point.
(cd "$work" && "$binary" "${options[@]}" "$@" "$work/new" "$corpus") || status=$?

# Keep only what reaches new code (edges, not hit counts), so the stored corpus stays
# small enough to keep in the repository.
(cd "$work" && "$binary" -merge=1 -use_counters=0 -artifact_prefix="$artifacts/" "$corpus" "$work/new") \
  >"$work/merge.log" 2>&1 || {
  cat "$work/merge.log" >&2
  echo "run.sh: merge failed" >&2
}
grep -E "MERGE-OUTER: [0-9]+ new files" "$work/merge.log" || true
[ "$status" -ne 0 ] && echo "run.sh: the fuzzer stopped with status $status; see $artifacts" >&2
exit "$status"
