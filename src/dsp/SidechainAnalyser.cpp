#include "dsp/SidechainAnalyser.h"
#include "dsp/FrameRing.h"
#include "dsp/VectorClones.h"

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
    pushIntoRing (ring, writeIndex, hopCounter, fftSize, hopSize, keys, numKeys, [this]
                  { analyseFrame(); });
}

TVN_VECTOR_CLONES void SidechainAnalyser::analyseFrame() noexcept
{
    hopCounter = 0;

    copyWindowedFrame (ring, writeIndex, fftSize, window, fftBuffer);

    fft.magnitudes (fftBuffer, magnitudes);

    frameCount.fetch_add (1);
    frameReady = true;
}
