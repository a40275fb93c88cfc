#!/usr/bin/env bash
# Builds everything the tests need (the plug-in bundle included) and runs every test through CTest,
# then runs the bounded fuzz campaign again under AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC's), built in a folder of its own with only the targets it needs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
sanitized="${SANITIZER_BUILD_DIR:-$here/build-asan}"

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

cmake -S "$here" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=ON -DTVN_ASAN_UBSAN=ON
cmake --build "$sanitized" --target fuzz_campaign
ctest --test-dir "$sanitized" --output-on-failure -R '^fuzz_campaign$'
