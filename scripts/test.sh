#!/usr/bin/env bash
# Builds everything the tests need (the plug-in bundle included) and runs every test through CTest;
# then builds the tests again under GCC's AddressSanitizer and UndefinedBehaviorSanitizer, in a
# folder of their own with only the targets their tests need, and runs them all there: the product,
# the Standalone, the bundle the host tests load and the test programs are instrumented, and the
# bounded fuzz campaign runs in that same build (the crash and real-time tests cannot run under a
# sanitizer; tests/CMakeLists.txt leaves them out there and says why). Then it builds the plug-in
# with clang 16, and builds and runs every libFuzzer program for 60 s under clang's AddressSanitizer
# and UndefinedBehaviorSanitizer (scripts/fuzz.sh, as the README's Fuzzing section says).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
sanitized="${SANITIZER_BUILD_DIR:-$here/build-asan}"
clang_build="${CLANG_BUILD_DIR:-$here/build-clang}"

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# Every sanitizer report fails its test: the first one ends the program, which exits with an error
# rather than aborting (an abort would reach the plug-in's crash handler), and leaks count. The
# programs that tests start (on a virtual display, the built app) inherit these, and so does the
# build's own run of the bundle (the VST3 manifest). The fuzz campaign's fault tests, which expect
# a report, set their own.
(
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    cmake -S "$here" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=ON -DTVN_ASAN_UBSAN=ON
    cmake --build "$sanitized"
    ctest --test-dir "$sanitized" --output-on-failure -j "$(nproc)"
)

CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVN_BUILD_TESTS=OFF
cmake --build "$clang_build" --target TarnvikOrvane_VST3

BUILD_DIR="$build" bash "$here/scripts/fuzz.sh" 60
