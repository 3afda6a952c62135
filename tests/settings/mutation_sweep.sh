#!/usr/bin/env bash
# Every single-byte change and every cut of both programs' settings files, checked through
# a start, the save at exit and another start (the tests run a fixed sample of them).
#   bash tests/settings/mutation_sweep.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-${BUILD_DIR:-$top/build}}"
BUILD_DIR="$build" bash "$top/scripts/build" settings_lines_test
SETTINGS_MUTATIONS=all "$build/tests/settings/settings_lines_test" --gtest_filter='SettingsLines.EveryByteChange*'
