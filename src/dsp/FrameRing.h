#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// The analysers and STFT channels keep their latest frame in a ring buffer whose write index
// moves with a hop counter. These helpers hold the two steps they share.

// Writes the frame held in `ring` into `dest`, oldest sample first (so it ends with the sample
// written last), multiplied by `window` on the way.
inline void copyWindowedFrame (const float* ring, int writeIndex, int frameSize, const float* window,
                               float* dest) noexcept
{
    const int olderPart = frameSize - writeIndex;
    const float* older = ring + writeIndex;
    for (int i = 0; i < olderPart; ++i)
        dest[i] = older[i] * window[i];
    for (int i = olderPart; i < frameSize; ++i)
        dest[i] = ring[i - olderPart] * window[i];
}

// Appends `numValues` values to the ring and calls `onFrame` each time a hop completes; `onFrame`
// restarts the hop counter. The hop divides the frame size and the write index moves with the hop
// counter, so a stretch that ends at or before the next frame never wraps around the ring.
template <typename OnFrame>
inline void pushIntoRing (float* ring, int32_t& writeIndex, int32_t& hopCounter, int frameSize, int hop,
                          const float* values, int numValues, OnFrame&& onFrame) noexcept
{
    while (numValues > 0)
    {
        const int run = std::min (numValues, hop - hopCounter);
        std::memcpy (ring + writeIndex, values, sizeof (float) * (size_t) run);
        writeIndex = (writeIndex + run) & (frameSize - 1);
        hopCounter += run;

        if (hopCounter == hop)
            onFrame();

        values += run;
        numValues -= run;
    }
}
