#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SKIP_INSTALL:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
if ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600; then
  exit 0
fi
# A test that fails only on a loaded machine passes when run again alone; a real fault
# fails again. Either way the names are printed, so a flaky test shows.
first=$(sed 's/^[0-9]*:/  /' "$BUILD_DIR/Testing/Temporary/LastTestsFailed.log")
echo
echo "Tests that failed their first run, run again one at a time:"
echo "$first"
if ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 --rerun-failed; then
  echo "FLAKY (passed only on the second run):"
  echo "$first"
  exit 0
fi
exit 1
