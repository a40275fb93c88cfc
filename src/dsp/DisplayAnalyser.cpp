/*
 * Keeps the latest displayFftSize samples in a ring. Every displayHopSize samples it windows that
 * frame, transforms it, and publishes its bin magnitudes to atomics for the display.
 */
#include "dsp/DisplayAnalyser.h"
#include "dsp/FrameRing.h"
#include "dsp/VectorClones.h"

#include <cstring>

DisplayAnalyser::DisplayAnalyser()
{
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window, (size_t) displayFftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
}

void DisplayAnalyser::reset()
{
    std::memset (ring, 0, sizeof (ring));
    std::memset (fftBuffer, 0, sizeof (fftBuffer));
    writeIndex = 0;
    hopCounter = 0;

    for (auto& m : magnitudes)
        m.store (0.0f, std::memory_order_relaxed);
}

void DisplayAnalyser::pushAnalysisSample (float value) noexcept
{
    ring[writeIndex] = value;
    // The size is a power of two, so the mask wraps the index: 4095 + 1 gives 0.
    writeIndex = (writeIndex + 1) & (displayFftSize - 1);

    if (++hopCounter == displayHopSize)
        analyseFrame();
}

void DisplayAnalyser::pushAnalysisSamples (const float* values, int numValues) noexcept
{
    pushIntoRing (ring, writeIndex, hopCounter, displayFftSize, displayHopSize, values, numValues,
                  [this] { analyseFrame(); });
}

TVN_VECTOR_CLONES void DisplayAnalyser::analyseFrame() noexcept
{
    // Restarted here because pushIntoRing expects the frame callback to restart the hop.
    hopCounter = 0;

    copyWindowedFrame (ring, writeIndex, displayFftSize, window, fftBuffer);

    // The magnitudes are written over the windowed frame in place, which RealFft allows.
    fft.magnitudes (fftBuffer, fftBuffer);

    TVN_UNROLL_8
    for (int k = 0; k < displayNumBins; ++k)
        magnitudes[k].store (fftBuffer[k], std::memory_order_relaxed);
}
