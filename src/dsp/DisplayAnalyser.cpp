#include "dsp/DisplayAnalyser.h"

#include <algorithm>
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
    writeIndex = (writeIndex + 1) & (displayFftSize - 1);

    if (++hopCounter == displayHopSize)
        analyseFrame();
}

void DisplayAnalyser::pushAnalysisSamples (const float* values, int numValues) noexcept
{
    while (numValues > 0)
    {
        // displayHopSize divides displayFftSize and the write index moves with the hop counter, so
        // a stretch that ends at or before the next frame never wraps around the ring.
        const int run = std::min (numValues, displayHopSize - hopCounter);
        std::memcpy (ring + writeIndex, values, sizeof (float) * (size_t) run);
        writeIndex = (writeIndex + run) & (displayFftSize - 1);
        hopCounter += run;

        if (hopCounter == displayHopSize)
            analyseFrame();

        values += run;
        numValues -= run;
    }
}

void DisplayAnalyser::analyseFrame() noexcept
{
    hopCounter = 0;

    const int olderPart = displayFftSize - writeIndex;
    const float* older = ring + writeIndex;
    for (int i = 0; i < olderPart; ++i)
        fftBuffer[i] = older[i] * window[i];
    for (int i = olderPart; i < displayFftSize; ++i)
        fftBuffer[i] = ring[i - olderPart] * window[i];

    fft.performFrequencyOnlyForwardTransform (fftBuffer);

    for (int k = 0; k < displayNumBins; ++k)
        magnitudes[k].store (fftBuffer[k], std::memory_order_relaxed);
}
