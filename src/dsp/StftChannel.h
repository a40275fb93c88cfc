#pragma once

#include "dsp/VectorClones.h"
#include "dsp/EngineConstants.h"
#include "dsp/RealFft.h"

#include <cstdint>

// Wet path of one main channel: fftSize-sample frames every hopSize samples, a sine window before
// the forward and after the inverse transform, a real gain per bin, and overlap-add. The squared
// sine window summed over the four overlapping frames is 2, hence outputScale 0.5: with unit gains
// the output is the input delayed by exactly fftSize samples.
struct StftChannel
{
    StftChannel();

    void prepare();
    void reset();

    // One input sample in, one wet sample out. binGains (numBins values) is read only on the sample
    // that completes a frame.
    float processSample (float x, const float* binGains) noexcept;

    // The same as calling processSample for each of numSamples samples in turn, with the same
    // arithmetic per sample, so results are bit-identical; it runs whole stretches between frames
    // at once. in and out may be the same buffer.
    TVN_VECTOR_CLONES_DECLARATION void processSamples (const float* in, float* out, int numSamples,
                                                       const float* binGains) noexcept;

    // Samples left before the next frame completes (1..hopSize).
    int samplesUntilFrame() const noexcept { return hopSize - hopCounter; }

    RealFft fft{fftOrder};
    float window[fftSize] = {};
    float outputScale = 0.5f;
    float inputRing[fftSize] = {};
    int32_t inputWriteIndex = 0;
    int32_t hopCounter = 0;
    // The windowed frame going into the forward transform, then the frame coming out of the inverse.
    alignas (fftBufferAlignment) float fftBuffer[fftSize] = {};
    // Bins 0..numBins-1 of the frame, interleaved (re, im).
    alignas (fftBufferAlignment) float spectrum[2 * numBins] = {};
    // The window divided by fftSize, which undoes the inverse transform's gain on the way (a power of
    // two, so the result is the same as scaling first); filled by prepare.
    float synthesisWindow[fftSize] = {};
    float outputAccumulator[fftSize] = {};
    int32_t outputReadIndex = 0;

private:
    TVN_VECTOR_CLONES_DECLARATION void processFrame (const float* binGains) noexcept;
};
