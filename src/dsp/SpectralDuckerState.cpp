#include "dsp/SpectralDuckerState.h"

#include "dsp/FastMath.h"
#include "dsp/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// Key magnitudes are measured against half the frame length.
constexpr float keyReference = 0.001953125f;

float levelDb (float linear) noexcept
{
    return linear > 0.0f ? std::max (fastmath::decibels (linear), -100.0f) : -100.0f;
}

// A key that was not finite (a blown-up signal upstream) would stay in an envelope for good: every
// later update of a NaN or an infinity gives a NaN, which never exceeds a threshold, so the bin would
// never be reduced again. Such a bin starts over from silence instead.
inline float finiteOrSilent (float envelopeValue) noexcept
{
    return std::abs (envelopeValue) <= std::numeric_limits<float>::max() ? envelopeValue : 0.0f;
}

// Hard knee, unlimited ratio: every dB over the threshold comes off, up to the depth, scaled by the
// bin's place in the active range. Written with minimum and maximum only, no selection, so that the
// loop vectorises for every instruction set. It gives the same values as the rule written out:
// - a silent bin (x = 0, or a denormal) reads far below -100 dB from the logarithm, so the maximum
//   makes it -100 dB;
// - level <= thr gives level - thr <= 0, so no reduction; level > thr gives a positive difference
//   (levels are at least 1e-5 dB apart), so the reduction min(level - thr, depth);
// - depth <= 0 makes the minimum at most 0, so no reduction;
// - a reduction of 0 gives a gain of exactly 1 (2^0 through the same polynomial).
//
// The reductions and the gains are two passes: each is one long chain of dependent operations per
// bin, and as two loops they run about a third faster than as one, whose iterations the processor
// overlaps less.
inline void reduceBins (const float* envelope, const float* weights, float thr, float depth, float* reduction,
                        float* gains, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float level = std::max (fastmath::decibels (envelope[k] * keyReference), -100.0f);
        reduction[k] = std::max (std::min (level - thr, depth), 0.0f) * weights[k];
    }

    for (int k = 0; k < count; ++k)
    {
        // A factor of 1 or 0 rather than a choice between the gain and 0: the same values, but GCC's
        // AVX2 vectoriser gives up on the choice.
        const float gr = reduction[k];
        gains[k] = fastmath::gainOfReduction (gr) * (gr < 100.0f ? 1.0f : 0.0f);
    }
}

// Groups of bins that are all clearly under the threshold, or all outside the active range, need no
// logarithm and no power: their reduction is 0 and their gain 1, exactly as the full computation
// gives. The margin under the threshold (about 0.0009 dB) is far wider than the error of the
// logarithm.
TVN_VECTOR_CLONES void computeReductions (const float* envelope, const float* weights, float thr, float depth,
                                          float* reduction, float* gains) noexcept
{
    constexpr int group = 16;
    constexpr int groupedBins = numBins / group * group;
    const float surelyBelow = thr > -99.0f ? (float) (std::pow (10.0, (double) thr / 20.0) * (1.0 - 1.0e-4)) : 0.0f;

    // The test for each bin in one flat pass, which vectorises; folded into the loop over the groups,
    // the compiler tests bin by bin.
    int32_t busyBin[groupedBins];
    for (int k = 0; k < groupedBins; ++k)
        busyBin[k] = (int32_t) ((envelope[k] * keyReference >= surelyBelow) & (weights[k] > 0.0f));

    constexpr int numGroups = groupedBins / group;
    bool busyGroup[numGroups];
    for (int g = 0; g < numGroups; ++g)
    {
        int32_t busy = 0;
        for (int j = 0; j < group; ++j)
            busy |= busyBin[g * group + j];
        busyGroup[g] = busy != 0 && depth > 0.0f;
    }

    // Neighbouring groups of the same kind at once, so that the loops over busy bins run long.
    for (int g = 0; g < numGroups;)
    {
        int end = g + 1;
        while (end < numGroups && busyGroup[end] == busyGroup[g])
            ++end;

        const int from = g * group, count = (end - g) * group;
        if (busyGroup[g])
        {
            reduceBins (envelope + from, weights + from, thr, depth, reduction + from, gains + from, count);
        }
        else
        {
            std::fill (reduction + from, reduction + from + count, 0.0f);
            std::fill (gains + from, gains + from + count, 1.0f);
        }
        g = end;
    }

    reduceBins (envelope + groupedBins, weights + groupedBins, thr, depth, reduction + groupedBins, gains + groupedBins,
                numBins - groupedBins);
}
} // namespace

SpectralDuckerState::SpectralDuckerState() = default;

float SpectralDuckerState::smoothingCoefficient (float timeMs, double rate)
{
    // Written so that a NaN time or rate also answers 1.
    if (! (timeMs > 0.0f) || ! (rate > 0.0))
        return 1.0f;

    const double c = 1.0 - std::exp (-1.0 / ((double) timeMs * 0.001 * rate));
    return juce::jlimit (0.0f, 1.0f, (float) c);
}

void SpectralDuckerState::prepare (double newSampleRate, const StartValues& start)
{
    sampleRate = newSampleRate;
    frameRate = sampleRate * (1.0 / hopSize);

    // The first frames glide from here to whatever the parameters say.
    const std::pair<Smoother*, float> startValues[] = {
        {&sensitivitySmoothed, start.sensitivityDb}, {&depthSmoothed, start.depthDb},
        {&attackSmoothed, start.attackMs},           {&releaseSmoothed, start.releaseMs},
        {&rangeLowSmoothed, start.rangeLowHz},       {&rangeHighSmoothed, start.rangeHighHz},
    };

    for (const auto& [smoother, value] : startValues)
    {
        smoother->reset (sampleRate, 0.03);
        smoother->setCurrentAndTargetValue (value);
    }

    levelTrackerCoef = smoothingCoefficient (5000.0f, frameRate);
    autoReleaseFastCoef = smoothingCoefficient (30.0f, frameRate);
    autoReleaseSlowCoef = smoothingCoefficient (200.0f, frameRate);

    const double framesPerBlend = frameRate * 0.05;
    autoReleaseBlendStep = framesPerBlend > 0.0 ? (float) (1.0 / framesPerBlend) : 1.0f;

    startThresholdDb = start.sensitivityDb;
    computeRangeWeights (start.rangeLowHz, start.rangeHighHz);
    restart();
}

void SpectralDuckerState::restart() noexcept
{
    lastAttackMs = -1.0f;
    lastReleaseMs = -1.0f;
    levelTrackerDb = -60.0f;
    currentThresholdDb.store (startThresholdDb);
    lastRangeLow = -1.0f;
    lastRangeHigh = -1.0f;
    reset();
}

void SpectralDuckerState::reset()
{
    std::fill (std::begin (envelope), std::end (envelope), 0.0f);
    std::fill (std::begin (binGain), std::end (binGain), 1.0f);
    std::fill (std::begin (autoReleaseBlend), std::end (autoReleaseBlend), 1.0f);

    for (auto& gr : displayGainReductionDb)
        gr.store (0.0f, std::memory_order_relaxed);
}

void SpectralDuckerState::computeRangeWeights (float lowHz, float highHz)
{
    if (sampleRate <= 0.0)
    {
        std::fill (std::begin (rangeWeight), std::end (rangeWeight), 1.0f);
        return;
    }

    const float nyq = (float) (sampleRate * 0.5);
    const float lo = lowHz < 1.0f ? 1.0f : std::min (nyq, lowHz);
    float hi = highHz < 1.0f ? 1.0f : std::min (nyq, highHz);

    if (lo >= hi)
        hi = std::min (2.0f * lo, nyq);

    // Each edge is a third of an octave wide, centred in log frequency on its edge frequency.
    constexpr float r = 1.122462f;
    const float logLoDown = std::log (lo / r);
    const float logLoUp = std::log (lo * r);
    const float logHiDown = std::log (hi / r);
    const float logHiUp = std::log (hi * r);
    const float loDown = lo / r, loUp = lo * r, hiDown = hi / r, hiUp = hi * r;
    const float binHz = (float) sampleRate * (1.0f / fftSize);
    constexpr float pi = juce::MathConstants<float>::pi;

    rangeWeight[0] = 0.0f;

    for (int k = 1; k < numBins; ++k)
    {
        const float f = (float) k * binHz;

        float u = 1.0f;
        if (f <= loDown)
            u = 0.0f;
        else if (f < loUp)
            u = (std::cos (pi * (std::log (f) - logLoUp) / (logLoDown - logLoUp)) + 1.0f) * 0.5f;

        float v = 1.0f;
        if (f >= hiUp)
            v = 0.0f;
        else if (f > hiDown)
            v = (std::cos (pi * (std::log (f) - logHiDown) / (logHiUp - logHiDown)) + 1.0f) * 0.5f;

        rangeWeight[k] = u * v;
    }
}

TVN_VECTOR_CLONES void SpectralDuckerState::processFrame (const float* magnitudes) noexcept
{
    for (auto* smoother : {&sensitivitySmoothed, &depthSmoothed, &attackSmoothed, &releaseSmoothed, &rangeLowSmoothed,
                           &rangeHighSmoothed})
        smoother->skip (hopSize);

    const float attackMs = attackSmoothed.getCurrentValue();
    if (std::abs (attackMs - lastAttackMs) > 0.05f)
    {
        attackCoef = smoothingCoefficient (attackMs, frameRate);
        lastAttackMs = attackMs;
    }

    const float releaseMs = releaseSmoothed.getCurrentValue();
    if (std::abs (releaseMs - lastReleaseMs) > 0.05f)
    {
        releaseCoef = smoothingCoefficient (releaseMs, frameRate);
        lastReleaseMs = releaseMs;
    }

    const float nyq = (float) (sampleRate * 0.5);
    const float rangeLow = rangeLowSmoothed.getCurrentValue();
    const float lo = std::min (nyq, rangeLow);
    const float hi = std::min (nyq, std::max (2.0f * rangeLow, rangeHighSmoothed.getCurrentValue()));

    if (std::abs (lo - lastRangeLow) > 0.5f || std::abs (hi - lastRangeHigh) > 0.5f)
    {
        computeRangeWeights (lo, hi);
        lastRangeLow = lo;
        lastRangeHigh = hi;
    }

    // Neither DC nor Nyquist: they say little about how loud the key sounds. Sixteen running sums, so
    // that the additions do not wait on each other (four vectors of four doubles).
    double lanes[16] = {};
    int bin = 1;
    for (; bin + 16 <= numBins - 1; bin += 16)
        for (int j = 0; j < 16; ++j)
            lanes[j] += magnitudes[bin + j];
    for (; bin < numBins - 1; ++bin)
        lanes[0] += magnitudes[bin];
    double sum = 0.0;
    for (double lane : lanes)
        sum += lane;

    const float meanDb = levelDb ((float) (sum / (numBins - 2)) * keyReference);
    levelTrackerDb = (meanDb - levelTrackerDb) * levelTrackerCoef + levelTrackerDb;

    const float thr =
        autoSensitivity ? juce::jlimit (-80.0f, -20.0f, levelTrackerDb - 6.0f) : sensitivitySmoothed.getCurrentValue();
    currentThresholdDb.store (thr);

    const float depth = depthSmoothed.getCurrentValue();

    // Envelopes first, in a loop per release mode. Every value is computed before one is selected,
    // so that neither loop branches per bin and both vectorise.
    if (autoRelease)
    {
        for (int k = 0; k < numBins; ++k)
        {
            const float m = magnitudes[k], e = envelope[k];
            const bool rising = m > e;
            const float previous = autoReleaseBlend[k];
            const float grown = std::min (previous + autoReleaseBlendStep, 1.0f);
            const float b = rising ? 0.0f : (previous < 1.0f ? grown : previous);
            autoReleaseBlend[k] = b;
            const float blended = (1.0f - b) * autoReleaseFastCoef + b * autoReleaseSlowCoef;
            const float c = rising ? attackCoef : blended;
            envelope[k] = finiteOrSilent ((m - e) * c + e);
        }
    }
    else
    {
        for (int k = 0; k < numBins; ++k)
        {
            const float m = magnitudes[k], e = envelope[k];
            const float c = m > e ? attackCoef : releaseCoef;
            envelope[k] = finiteOrSilent ((m - e) * c + e);
            autoReleaseBlend[k] = 1.0f;
        }
    }

    float reduction[numBins];
    computeReductions (envelope, rangeWeight, thr, depth, reduction, binGain);

    TVN_UNROLL_8
    for (int k = 0; k < numBins; ++k)
        displayGainReductionDb[k].store (reduction[k], std::memory_order_relaxed);
}
