#pragma once

#include "dsp/VectorClones.h"
#include "dsp/EngineConstants.h"
#include "dsp/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>

// Spectrum for the display, four times finer than the engine's: every displayHopSize samples the
// magnitudes of bins 0..2048 of the latest displayFftSize samples under a normalised Hann window
// (a full-scale sine centred on a bin reads about 2048).
struct DisplayAnalyser
{
    DisplayAnalyser();

    void reset();
    void pushAnalysisSample (float value) noexcept;

    // The same as pushAnalysisSample for each value in turn.
    void pushAnalysisSamples (const float* values, int numValues) noexcept;

    RealFft fft{displayFftOrder};
    // JUCE's normalised Hann table, held here so that the frame copy can apply it on the way.
    float window[displayFftSize] = {};
    float ring[displayFftSize] = {};
    int32_t writeIndex = 0;
    int32_t hopCounter = 0;
    // The windowed frame going into the transform, then its magnitudes.
    alignas (fftBufferAlignment) float fftBuffer[displayFftSize] = {};

    // Read element by element by the spectrum display while frames are written; a reader may see
    // elements of two frames side by side.
    std::atomic<float> magnitudes[displayNumBins] = {};

private:
    TVN_VECTOR_CLONES_DECLARATION void analyseFrame() noexcept;
};
