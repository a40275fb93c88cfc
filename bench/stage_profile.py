#!/usr/bin/env python3
"""Sorts a perf profile of the hosted plug-in into the engine's stages.

    perf record -e task-clock -c 50000 --call-graph dwarf -o stages.data \\
        build/bench/engine_bench --profile 20 [--plugin PATH]
    perf script -i stages.data | python3 bench/stage_profile.py --passes 20

Every sample is a fixed 50 us of the thread's CPU time (task-clock, -c 50000 ns), so a stage's
samples give its CPU time per second of audio (each --profile pass is 20 s of audio). A sample
belongs to the innermost of the engine's functions on its call chain, so that library calls
(memcpy, sqrt) count for the stage that made them; anything under FFTW's execute functions counts
as transforms.
"""

import argparse
import re
import sys

STAGES = [
    ("transforms", "FFTW's transforms"),
    ("gain", "gain maths (envelopes, reductions, gains, display GR stores)"),
    ("stft", "STFT frames: windowing, bin gains, overlap-add"),
    ("key", "key analyser: windowed copy, magnitudes"),
    ("display", "display analysers: windowed copies, magnitudes, stores"),
    ("samples", "per-sample path: key folding, mixing, meters, ring copies"),
    ("wrapper", "JUCE's VST3 wrapper inside the module"),
    ("outside", "host, bench and kernel (outside the module)"),
]

# The innermost match on the call chain decides; the order here only breaks ties within a frame.
FUNCTION_STAGES = [
    (re.compile(r"fftwf_execute"), "transforms"),
    (re.compile(r"SpectralDuckerState::|computeReductions|reduceBins"), "gain"),
    (re.compile(r"StftChannel::processFrame"), "stft"),
    (re.compile(r"SidechainAnalyser::analyseFrame"), "key"),
    (re.compile(r"DisplayAnalyser::analyseFrame"), "display"),
    (re.compile(r"StftChannel::processSamples|SidechainAnalyser::push|DisplayAnalyser::push|"
                r"TarnvikOrvaneProcessor::processBlock|sumOfSquares|mixDryAndWet|foldStereoKey|scaleBoth|"
                r"fillFromSmoother"), "samples"),
]

# FFTW's kernels when the unwinder could not reach an execute function above them.
CODELET = re.compile(r"^(n[12]?[fb]?v?_|t[123][fb]?u?v?_|hc2c|r2c|q1|apply)")


def classify(frames, module):
    for symbol, dso in frames:
        for pattern, stage in FUNCTION_STAGES:
            if pattern.search(symbol):
                return stage
    if frames and module in frames[0][1] and CODELET.match(frames[0][0]):
        return "transforms"
    if any(module in dso for _, dso in frames):
        return "wrapper"
    return "outside"


def samples(stream):
    frames = None
    for line in stream:
        if not line.strip():
            if frames is not None:
                yield frames
            frames = None
        elif not line[0].isspace():
            frames = []
        elif frames is not None:
            m = re.match(r"\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$", line)
            if m:
                symbol = re.sub(r"\+0x[0-9a-f]+$", "", m.group(1))
                frames.append((symbol, m.group(2)))
    if frames is not None:
        yield frames


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--passes", type=int, required=True, help="the --profile passes of engine_bench")
    parser.add_argument("--period-us", type=float, default=50.0, help="CPU time per sample")
    parser.add_argument("--module", default="Tarnvik Orvane.so")
    args = parser.parse_args()

    counts = {key: 0 for key, _ in STAGES}
    for frames in samples(sys.stdin):
        counts[classify(frames, args.module)] += 1

    audio_seconds = args.passes * 20.0
    to_ms = args.period_us / 1000.0 / audio_seconds
    engine = sum(counts[k] for k in ("transforms", "gain", "stft", "key", "display", "samples"))
    print(f"{'stage':<60} {'ms per s':>9} {'share':>7}")
    for key, label in STAGES:
        share = f"{100.0 * counts[key] / engine:6.1f}%" if key not in ("wrapper", "outside") and engine else ""
        print(f"{label:<60} {counts[key] * to_ms:9.3f} {share:>7}")
    print(f"{'engine (the six stages above the wrapper)':<60} {engine * to_ms:9.3f}")
    print(f"{'engine without the transforms':<60} {(engine - counts['transforms']) * to_ms:9.3f}")


if __name__ == "__main__":
    main()
