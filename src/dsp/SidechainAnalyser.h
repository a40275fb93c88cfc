#pragma once

#include "dsp/VectorClones.h"
#include "dsp/EngineConstants.h"
#include "dsp/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>

// Spectrum of the key signal: every hopSize samples, the magnitudes of bins 0..512 of the latest
// fftSize key samples under a normalised Hann window (a full-scale sine centred on a bin reads
// about 512, a constant of 1 reads 1024 in bin 0).
struct SidechainAnalyser
{
    SidechainAnalyser();

    void prepare (double newSampleRate);
    void reset();
    void pushAnalysisSample (float key) noexcept;

    // The same as pushAnalysisSample for each key in turn; a frame completes at most on the last
    // of them when numKeys does not exceed samplesUntilFrame().
    void pushAnalysisSamples (const float* keys, int numKeys) noexcept;
    int samplesUntilFrame() const noexcept { return hopSize - hopCounter; }

    // The ring and the hop as pushAnalysisSamples moves them, without analysing a frame: for a
    // channel whose spectrum is wanted on some frames only, in lockstep with an analyser that takes
    // every frame. analyseLatestFrame then gives the spectrum when it is wanted.
    void pushRingSamples (const float* keys, int numKeys) noexcept;
    // The magnitudes of the latest fftSize samples; counts no frame and leaves the hop as it is.
    TVN_VECTOR_CLONES_DECLARATION void analyseLatestFrame() noexcept;

    RealFft fft{fftOrder};
    // JUCE's normalised Hann table, held here so that the frame copy can apply it on the way.
    float window[fftSize] = {};
    float ring[fftSize] = {};
    int32_t writeIndex = 0;
    int32_t hopCounter = 0;
    // The windowed frame going into the transform.
    alignas (fftBufferAlignment) float fftBuffer[fftSize] = {};
    float magnitudes[numBins] = {};
    bool frameReady = false;

    // Written only by prepare, read by the spectrum display on the message thread.
    std::atomic<double> sampleRate{48000.0};
    std::atomic<int> frameCount{0};

private:
    void analyseFrame() noexcept;
};
