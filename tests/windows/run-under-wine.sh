#!/usr/bin/env bash
# Runs the Windows build's tests with ctest under wine, all in the prefix WINEPREFIX names, which is made first
# (that takes a while and shows a window of its own, so it is done before any test): run-under-wine.sh <build>
set -euo pipefail

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

"$wine" wineboot -i
"$wineserver" -w

# One server and one set of wine's own background programs for the whole run, so that each test does not start
# its own. Those programs would hold on to the output of the test that started them, and ctest waits for its end.
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1

cd "$1"
ctest --output-on-failure
