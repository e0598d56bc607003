#!/usr/bin/env bash
# Sets up, builds every test and runs them all under a virtual display; ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESKARO_COPY_BUNDLE=OFF -DVESKARO_BUILD_BENCH=ON
cmake --build build/tests

# The state, preset and intent readers under libFuzzer with the sanitizers, a minute each.
bash fuzz/run.sh

cd build/tests
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure
