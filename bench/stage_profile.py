#!/usr/bin/env python3
"""Sorts a perf profile of the hosted plug-in into the engine's stages.

    perf record -e task-clock -c 200000 --call-graph dwarf -o stages.data \\
        build/bench/engine_bench --profile 20 [--plugin PATH]
    perf script -i stages.data | python3 bench/stage_profile.py --engine-ms 1.60

Every sample is a fixed slice of the thread's CPU time (task-clock), so the samples of a stage give
its share of the engine's time; --engine-ms (the engine's cost per second of audio from
engine_bench) turns the shares into milliseconds per second of audio. Sampling with call chains
costs time of its own, so the profile's absolute times are not used. A sample belongs to FFTW when
its innermost frame in the module is one of FFTW's functions (read from the static library with nm:
the execute functions call the plans by tail calls, which leave no frame), and otherwise to the
innermost of the engine's functions on its call chain, so that library calls (memcpy, memset)
count for the stage that made them.
"""

import argparse
import re
import subprocess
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
    (re.compile(r"SpectralDuckerState::|computeReductions|reduceBins"), "gain"),
    (re.compile(r"StftChannel::processFrame"), "stft"),
    (re.compile(r"SidechainAnalyser::analyseFrame"), "key"),
    (re.compile(r"DisplayAnalyser::analyseFrame"), "display"),
    (re.compile(r"StftChannel::processSamples|SidechainAnalyser::push|DisplayAnalyser::push|"
                r"TarnvikOrvaneProcessor::processBlock|sumOfSquares|mixDryAndWet|foldStereoKey|scaleBoth|"
                r"fillFromSmoother"), "samples"),
]



def fftw_symbols(library):
    out = subprocess.run(["nm", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if len(line.split()) == 3}


def classify(frames, module, fftw):
    in_module = [(symbol, dso) for symbol, dso in frames if module in dso]
    if in_module and in_module[0][0] in fftw:
        return "transforms"
    for symbol, dso in frames:
        for pattern, stage in FUNCTION_STAGES:
            if pattern.search(symbol):
                return stage
    if in_module:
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
    parser.add_argument("--engine-ms", type=float, help="the engine's cost per second of audio (engine_bench)")
    parser.add_argument("--module", default="Tarnvik Orvane.so")
    parser.add_argument("--fftw", default="/usr/lib/x86_64-linux-gnu/libfftw3f.a")
    args = parser.parse_args()

    fftw = fftw_symbols(args.fftw)
    counts = {key: 0 for key, _ in STAGES}
    for frames in samples(sys.stdin):
        counts[classify(frames, args.module, fftw)] += 1

    engine_keys = ("transforms", "gain", "stft", "key", "display", "samples")
    engine = sum(counts[k] for k in engine_keys)
    print(f"{'stage':<62} {'samples':>8} {'share':>7} {'ms per s':>9}")
    for key, label in STAGES:
        share = counts[key] / engine if engine else 0.0
        if key in engine_keys:
            ms = f"{share * args.engine_ms:9.3f}" if args.engine_ms else ""
            print(f"{label:<62} {counts[key]:8d} {100.0 * share:6.1f}% {ms}")
        else:
            print(f"{label:<62} {counts[key]:8d}")
    rest = 1.0 - counts["transforms"] / engine if engine else 0.0
    ms = f"{rest * args.engine_ms:9.3f}" if args.engine_ms else ""
    print(f"{'engine without the transforms':<62} {engine - counts['transforms']:8d} {100.0 * rest:6.1f}% {ms}")


if __name__ == "__main__":
    main()
