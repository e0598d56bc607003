#!/usr/bin/env bash
# Builds the Windows bundle and the portable VST 3 host tests for Windows, then runs them under wine on a
# virtual display against that bundle, in one wine prefix made afresh for the run; ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh
cmake --build build/windows --target veskaro_host_test -j "${VESKARO_JOBS:-4}"

export WINEPREFIX="$PWD/build/windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/windows/run-under-wine.sh build/windows
