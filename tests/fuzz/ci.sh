#!/usr/bin/env bash
# The fuzzing step of CI (scripts/test runs it when CI=true): builds every fuzz target with
# clang, so that a change that breaks one fails CI; runs the tests the fuzzing build makes
# under its sanitizers (sanitized_*); replays every stored input, whole, through its target's
# instrumented binary; then fuzzes each target for a fixed number of runs from its corpus.
# The stored corpus is only read: what the short runs find is left in a scratch folder.
#   tests/fuzz/ci.sh [RUNS]
# RUNS (default 3000, or $FUZZ_CI_RUNS) counts every input a target runs, its corpus
# included; FUZZ_CI_SEED (default 1) makes the runs the same from one CI run to the next.
# A crash input goes to <fuzz build>/fuzz-artifacts/TARGET/, as with run.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$top/build-fuzz}"
runs="${1:-${FUZZ_CI_RUNS:-3000}}"
seed="${FUZZ_CI_SEED:-1}"

# The compile jobs: FUZZ_BUILD_JOBS, else the test command's QV_JOBS, else one per processor.
FUZZ_BUILD_DIR="$build" FUZZ_BUILD_JOBS="${FUZZ_BUILD_JOBS:-${QV_JOBS:-$(nproc)}}" bash "$here/build.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=()

mapfile -t tests < <(find "$build/tests" -type f -name 'sanitized_*' -perm -u+x | sort)
for test in "${tests[@]}"; do
  name="$(basename "$test")"
  echo "ci.sh: $name"
  "$test" --gtest_brief=1 >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; failed+=("$name"); }
done

mapfile -t binaries < <(find "$build/tests" -type f -name 'fuzz_*' -perm -u+x ! -name '*_make_seeds' | sort)
[ "${#binaries[@]}" -gt 0 ] || { echo "ci.sh: no fuzz target was built" >&2; exit 1; }
for binary in "${binaries[@]}"; do
  target="${binary##*/fuzz_}"
  corpus="$here/corpus/$target"
  [ -d "$corpus" ] || { echo "ci.sh: $target has no corpus folder ($corpus)" >&2; failed+=("$target"); continue; }
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$artifacts" "$work/$target"
  options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/")
  # Every stored input once, however long (a folder would be cut to -max_len).
  if ! find "$corpus" -type f -print0 | sort -z |
      xargs -0 -r "$binary" "${options[@]}" >"$work/$target.replay.log" 2>&1; then
    tail -n 40 "$work/$target.replay.log"
    echo "ci.sh: $target fails on a stored input" >&2
    failed+=("$target")
    continue
  fi
  dict=()
  [ -f "$here/dict/$target.dict" ] && dict=(-dict="$here/dict/$target.dict")
  if "$binary" "${options[@]}" "${dict[@]}" -runs="$runs" -seed="$seed" -max_len="${FUZZ_MAX_LEN:-4096}" \
       -print_final_stats=1 "$work/$target" "$corpus" >"$work/$target.log" 2>&1; then
    echo "ci.sh: $target $(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$work/$target.log" | tail -n 1), $(grep -E 'number_of_executed_units' "$work/$target.log" | grep -Eo '[0-9]+$') runs"
  else
    tail -n 40 "$work/$target.log"
    echo "ci.sh: $target stopped; its input is in $artifacts" >&2
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "ci.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "ci.sh: ${#binaries[@]} fuzz targets built, replayed and fuzzed for $runs runs each"
