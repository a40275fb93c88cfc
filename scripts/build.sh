#!/usr/bin/env bash
# Builds the VST3 and the Standalone in Release and installs the VST3 into ~/.vst3.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target TarnvikOrvane_VST3 TarnvikOrvane_Standalone

bundle="$build/src/TarnvikOrvane_artefacts/Release/VST3/Tarnvik Orvane.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tarnvik Orvane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Tarnvik Orvane.vst3"
echo "Standalone: $build/src/TarnvikOrvane_artefacts/Release/Standalone/Tarnvik Orvane"
