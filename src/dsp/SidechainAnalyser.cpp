#include "dsp/SidechainAnalyser.h"
#include "dsp/FrameRing.h"
#include "dsp/VectorClones.h"

#include <algorithm>
#include <cstdint>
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
    pushIntoRing (ring, writeIndex, hopCounter, fftSize, hopSize, keys, numKeys, [this] { analyseFrame(); });
}

void SidechainAnalyser::pushRingSamples (const float* keys, int numKeys) noexcept
{
    pushIntoRing (ring, writeIndex, hopCounter, fftSize, hopSize, keys, numKeys, [this] { hopCounter = 0; });
}

namespace
{
// Every sample +0 or -0: digital silence, as without a sidechain or between the hits of a sampled
// kick. One pass that vectorises, over the sign-less bits of every sample.
bool isSilent (const float* x, int n) noexcept
{
    int32_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        int32_t b;
        std::memcpy (&b, x + i, sizeof (b));
        bits |= b & 0x7fffffff;
    }
    return bits == 0;
}
} // namespace

void SidechainAnalyser::analyseFrame() noexcept
{
    hopCounter = 0;
    analyseLatestFrame();
    frameCount.fetch_add (1);
    frameReady = true;
}

TVN_VECTOR_CLONES void SidechainAnalyser::analyseLatestFrame() noexcept
{
    // The transform of a silent frame is exactly 0 in every bin (products and sums of zeros), so a
    // silent frame needs neither the window nor the transform: the result is bit for bit the same.
    if (isSilent (ring, fftSize))
    {
        std::fill (std::begin (magnitudes), std::end (magnitudes), 0.0f);
    }
    else
    {
        copyWindowedFrame (ring, writeIndex, fftSize, window, fftBuffer);
        fft.magnitudes (fftBuffer, magnitudes);
    }
}
