/*
 * Runs one channel's short-time Fourier path. Input samples go into a circular ring, and each time
 * hopSize samples have arrived, processFrame windows the latest frame, transforms it, scales each
 * bin by the caller's gain, transforms back and adds the windowed result into a circular output
 * accumulator. processSample and processSamples share the ring, accumulator, hop counter and
 * indices, so calls to them may be mixed. prepare must run first, since it fills both windows.
 * Every wrap masks with fftSize - 1, which is correct only for a power-of-two fftSize.
 */
#include "dsp/StftChannel.h"
#include "dsp/FrameRing.h"
#include "dsp/VectorClones.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

StftChannel::StftChannel() = default;

void StftChannel::prepare()
{
    for (int i = 0; i < fftSize; ++i)
    {
        // A sine from 0 at i = 0 up to 1 at i = fftSize / 2, still just above 0 at the last
        // sample; the same shape is used before and after the transforms.
        window[i] = std::sin ((float) i * 3.1415927f * (1.0f / fftSize));
        synthesisWindow[i] = window[i] * (1.0f / (float) fftSize);
    }

    outputScale = 0.5f;
    // Clears the ring, accumulator and transform buffers and zeroes every index, so output after
    // prepare is silence until frames have been added.
    reset();
}

void StftChannel::reset()
{
    std::memset (inputRing, 0, sizeof (inputRing));
    std::memset (outputAccumulator, 0, sizeof (outputAccumulator));
    std::memset (fftBuffer, 0, sizeof (fftBuffer));
    std::memset (spectrum, 0, sizeof (spectrum));
    inputWriteIndex = 0;
    hopCounter = 0;
    outputReadIndex = 0;
}

float StftChannel::processSample (float x, const float* binGains) noexcept
{
    const float wet = outputAccumulator[outputReadIndex] * outputScale;
    // The next frame adds its last sample into this slot, so it must hold nothing from earlier
    // frames.
    outputAccumulator[outputReadIndex] = 0.0f;
    outputReadIndex = (outputReadIndex + 1) & (fftSize - 1);

    inputRing[inputWriteIndex] = x;
    inputWriteIndex = (inputWriteIndex + 1) & (fftSize - 1);

    if (++hopCounter == hopSize)
    {
        hopCounter = 0;
        processFrame (binGains);
    }

    return wet;
}

TVN_VECTOR_CLONES void StftChannel::processSamples (const float* in, float* out, int numSamples,
                                                    const float* binGains) noexcept
{
    while (numSamples > 0)
    {
        // The read and write indices always move together and hopSize divides fftSize, so neither
        // wraps inside a stretch that ends at or before the next frame.
        const int run = std::min (numSamples, hopSize - hopCounter);
        jassert (outputReadIndex + run <= fftSize && inputWriteIndex + run <= fftSize);

        float* acc = outputAccumulator + outputReadIndex;
        float* ring = inputRing + inputWriteIndex;

        for (int i = 0; i < run; ++i)
        {
            const float x = in[i];
            out[i] = acc[i] * outputScale;
            acc[i] = 0.0f;
            ring[i] = x;
        }

        outputReadIndex = (outputReadIndex + run) & (fftSize - 1);
        inputWriteIndex = (inputWriteIndex + run) & (fftSize - 1);
        hopCounter += run;

        if (hopCounter == hopSize)
        {
            hopCounter = 0;
            processFrame (binGains);
        }

        in += run;
        out += run;
        numSamples -= run;
    }
}

TVN_VECTOR_CLONES void StftChannel::processFrame (const float* binGains) noexcept
{
    copyWindowedFrame (inputRing, inputWriteIndex, fftSize, window, fftBuffer);

    fft.forward (fftBuffer, spectrum);

    for (int k = 0; k < numBins; ++k)
    {
        // A real gain scales both parts of a bin alike, so each bin keeps its phase.
        spectrum[2 * k] *= binGains[k];
        spectrum[2 * k + 1] *= binGains[k];
    }

    fft.inverse (spectrum, fftBuffer);

    // Sample i of this frame is read out i + 1 samples from now: outputReadIndex already points at
    // the slot of the next sample.
    const int firstPart = fftSize - outputReadIndex;
    float* acc = outputAccumulator + outputReadIndex;
    // Example: with outputReadIndex at fftSize - 3, firstPart is 3, so frame samples 0..2 fill the
    // last three slots and the rest wrap round to slot 0 onward.
    for (int i = 0; i < firstPart; ++i)
        acc[i] += fftBuffer[i] * synthesisWindow[i];
    for (int i = firstPart; i < fftSize; ++i)
        outputAccumulator[i - firstPart] += fftBuffer[i] * synthesisWindow[i];
}
