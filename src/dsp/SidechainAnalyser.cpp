#include "dsp/SidechainAnalyser.h"

#include <algorithm>
#include <cstring>

SidechainAnalyser::SidechainAnalyser()
{
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window, (size_t) fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
}

void SidechainAnalyser::prepare (double newSampleRate)
{
    // Written as one value: the spectrum display may read it while this runs.
    sampleRate.store (newSampleRate > 0.0 ? newSampleRate : 48000.0);
    reset();
}

void SidechainAnalyser::reset()
{
    std::memset (ring, 0, sizeof (ring));
    std::memset (fftBuffer, 0, sizeof (fftBuffer));
    std::memset (magnitudes, 0, sizeof (magnitudes));
    writeIndex = 0;
    hopCounter = 0;
    frameReady = false;
    frameCount.store (0);
}

void SidechainAnalyser::pushAnalysisSample (float key) noexcept
{
    ring[writeIndex] = key;
    writeIndex = (writeIndex + 1) & (fftSize - 1);

    if (++hopCounter == hopSize)
        analyseFrame();
}

void SidechainAnalyser::pushAnalysisSamples (const float* keys, int numKeys) noexcept
{
    while (numKeys > 0)
    {
        // hopSize divides fftSize and the write index moves with the hop counter, so a stretch
        // that ends at or before the next frame never wraps around the ring.
        const int run = std::min (numKeys, hopSize - hopCounter);
        std::memcpy (ring + writeIndex, keys, sizeof (float) * (size_t) run);
        writeIndex = (writeIndex + run) & (fftSize - 1);
        hopCounter += run;

        if (hopCounter == hopSize)
            analyseFrame();

        keys += run;
        numKeys -= run;
    }
}

void SidechainAnalyser::analyseFrame() noexcept
{
    hopCounter = 0;

    // Oldest sample first, so the frame ends with the key just pushed.
    const int olderPart = fftSize - writeIndex;
    const float* older = ring + writeIndex;
    for (int i = 0; i < olderPart; ++i)
        fftBuffer[i] = older[i] * window[i];
    for (int i = olderPart; i < fftSize; ++i)
        fftBuffer[i] = ring[i - olderPart] * window[i];

    fft.performFrequencyOnlyForwardTransform (fftBuffer);
    std::memcpy (magnitudes, fftBuffer, sizeof (magnitudes));

    frameCount.fetch_add (1);
    frameReady = true;
}
