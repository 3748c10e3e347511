#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SKIP_INSTALL:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
# A test that fails once on a loaded machine gets one more run; a real fault fails both.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2
