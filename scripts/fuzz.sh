#!/usr/bin/env bash
# Builds the libFuzzer programs with clang 16 under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each one for the given number of seconds (default 60) from the seeds, with the XML
# dictionary; then checks that a fault inside a program ends in a sanitizer report. The programs are
# the list TVN_LIBFUZZER_TARGETS in tests/fuzz/CMakeLists.txt. Any finding fails the run.
#
#   bash scripts/fuzz.sh [seconds]
#
# FUZZ_BUILD_DIR (default build-fuzz) is the clang build; BUILD_DIR (default build) the ordinary
# build, whose fuzz_campaign writes the seeds; FUZZ_WORK_DIR (default a fresh temporary folder,
# removed after a run without finding) holds the seeds, the corpora, the logs and any crash file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${BUILD_DIR:-$here/build}"
fuzz="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
work="${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/tvn-fuzz-XXXXXX")}"

CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$fuzz" -G Ninja -DTVN_FUZZ=ON -DTVN_BUILD_TESTS=ON
cmake --build "$fuzz" --target libfuzzer_targets
cmake --build "$build" --target fuzz_campaign
"$build/tests/fuzz/fuzz_campaign" --write-seeds "$work/seeds"

symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

IFS=";" read -r -a targets < "$fuzz/libfuzzer_targets.txt" || true
cd "$work"
for target in "${targets[@]}"; do
    mkdir -p "corpus/$target" "seeds/$target"
    echo "fuzz: $target for $seconds s"
    "$fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=300000 -timeout=10 -rss_limit_mb=4096 \
        -dict="$here/tests/fuzz/xml.dict" -print_final_stats=1 "corpus/$target" "seeds/$target" 2>&1 \
        | tee "$target.log" | grep -E '^#[0-9]+.*DONE|^stat::number_of_executed_units|cov:|ERROR|fuzz:' | tail -n 4
    status="${PIPESTATUS[0]}"
    if [ "$status" -ne 0 ]; then
        echo "fuzz: $target failed (exit $status); its log and crash file are in $work" >&2
        tail -n 60 "$target.log" >&2
        exit 1
    fi
done

# A fault on purpose after the processor (and its crash handler) was built must reach the sanitizer.
for kind in heap segv; do
    if TVN_FUZZ_FAULT_ON_PURPOSE="$kind" "${fuzz}/tests/fuzz/${targets[0]}" -runs=1 "seeds/${targets[0]}" \
        > "fault-$kind.log" 2>&1; then
        echo "fuzz: the $kind fault on purpose did not fail the program" >&2
        exit 1
    fi
    if ! grep -q 'ERROR: AddressSanitizer' "fault-$kind.log"; then
        echo "fuzz: the $kind fault on purpose left no AddressSanitizer report:" >&2
        tail -n 20 "fault-$kind.log" >&2
        exit 1
    fi
done
echo "fuzz: every program ran $seconds s without a finding; faults reach the sanitizer"
if [ -z "${FUZZ_WORK_DIR:-}" ]; then
    cd /
    rm -rf "$work"
fi
