#!/usr/bin/env bash
# The demo test's pictures under a real X server (Xvfb) instead of the offscreen platform
# the test command uses: builds the test and the simulator, then runs the test in the
# demo's place. The pictures land in <build>/artefacts/. Needs root (the demo's private
# network) and xvfb-run (scripts/setup installs it).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$top/build}"
bash "$top/scripts/build" demo_e2e_test devsim
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=xcb QV_DEMO_STAGE=network BUILD_DIR="$build" \
  "QV_DEMO_EXEC=$build/tests/e2e_demo/demo_e2e_test --gtest_brief=1" \
  bash "$top/scripts/demo" trawlmark
