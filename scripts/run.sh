#!/usr/bin/env bash
# Sets up, builds the Release plug-in, installs the bundle into ~/.vst3, renders a demo through the
# installed bundle into a WAV file and starts the instrument.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKARO_BUILD_TESTS=OFF -DVESKARO_BUILD_DEMO=ON -DVESKARO_COPY_BUNDLE=ON
cmake --build build/release --target Veskaro52_VST3 Veskaro52_Standalone veskaro_demo

bundle="$HOME/.vst3/VESKARO 52.vst3"
app="build/release/Veskaro52_artefacts/Release/Standalone/VESKARO 52"
demo="$PWD/build/release/veskaro-demo.wav"
echo "VST 3 bundle installed: $bundle"

build/release/demo/veskaro_demo_artefacts/Release/veskaro_demo "$bundle" "$demo"
echo "Demo (four factory programs playing a phrase) rendered through the installed bundle: $demo"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the Standalone app: $app"
    exec "$app"
else
    echo "No display here: listen to \"$demo\", load \"$bundle\" in a VST 3 host, or run \"$app\" where a display exists."
fi
