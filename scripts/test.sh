#!/usr/bin/env bash
# Builds everything the tests need (the plug-in bundle included) and runs every test through CTest,
# then runs the bounded fuzz campaign again under AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC's), built in a folder of its own with only the targets it needs; builds the plug-in with
# clang 16; and builds and runs every libFuzzer program for 60 s under clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/fuzz.sh, as the README's Fuzzing section says).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
sanitized="${SANITIZER_BUILD_DIR:-$here/build-asan}"
clang_build="${CLANG_BUILD_DIR:-$here/build-clang}"

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

cmake -S "$here" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=ON -DTVN_ASAN_UBSAN=ON
cmake --build "$sanitized" --target fuzz_campaign
ctest --test-dir "$sanitized" --output-on-failure -R '^fuzz_campaign'

CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=OFF
cmake --build "$clang_build" --target TarnvikOrvane_VST3

BUILD_DIR="$build" bash "$here/scripts/fuzz.sh" 60
