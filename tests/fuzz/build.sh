#!/usr/bin/env bash
# Configures and builds the fuzzing build: the project configured with clang and
# -DQV_FUZZ=ON, of which only the libFuzzer binaries (target qv_fuzzers) are built.
# FUZZ_BUILD_DIR overrides the folder (default build-fuzz/); FUZZ_BUILD_JOBS the number of
# compile jobs (default 4: the machine is shared).
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$top/build-fuzz}"
command -v clang++ >/dev/null || { echo "build.sh: clang++ is missing (scripts/setup installs it)" >&2; exit 1; }
cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_TSAN=OFF >/dev/null
cmake --build "$build" --target qv_fuzzers --parallel "${FUZZ_BUILD_JOBS:-4}"
