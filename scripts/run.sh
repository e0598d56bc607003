#!/usr/bin/env bash
# Sets up, builds the Release plug-in, installs the bundle into ~/.vst3 and starts the instrument.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKARO_BUILD_TESTS=OFF
cmake --build build/release --target Veskaro52_VST3 Veskaro52_Standalone

bundle="$HOME/.vst3/VESKARO 52.vst3"
app="build/release/Veskaro52_artefacts/Release/Standalone/VESKARO 52"
echo "VST 3 bundle installed: $bundle"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the Standalone app: $app"
    exec "$app"
else
    echo "No display here: load \"$bundle\" in a VST 3 host, or run \"$app\" where a display exists."
fi
