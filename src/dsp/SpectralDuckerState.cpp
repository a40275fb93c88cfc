#include "dsp/SpectralDuckerState.h"

#include <algorithm>
#include <cmath>

namespace
{
// Key magnitudes are measured against half the frame length.
constexpr float keyReference = 0.001953125f;

float levelDb (float linear) noexcept
{
    return linear > 0.0f ? std::max (20.0f * std::log10 (linear), -100.0f) : -100.0f;
}

float gainForReduction (float reductionDb) noexcept
{
    if (reductionDb <= 0.0f)
        return 1.0f;

    if (-reductionDb > -100.0f)
        return std::pow (10.0f, -reductionDb * 0.05f);

    return 0.0f;
}
} // namespace

SpectralDuckerState::SpectralDuckerState() = default;

float SpectralDuckerState::smoothingCoefficient (float timeMs, double rate)
{
    // Written so that a NaN time or rate also answers 1.
    if (!(timeMs > 0.0f) || !(rate > 0.0))
        return 1.0f;

    const double c = 1.0 - std::exp (-1.0 / ((double) timeMs * 0.001 * rate));
    return juce::jlimit (0.0f, 1.0f, (float) c);
}

void SpectralDuckerState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    frameRate = sampleRate * 0.00390625;

    // The parameter defaults: the first frames glide from here to whatever the parameters say.
    const std::pair<Smoother*, float> startValues[] = {
        {&sensitivitySmoothed, -50.0f},
        {&depthSmoothed, 24.0f},
        {&attackSmoothed, 5.0f},
        {&releaseSmoothed, 100.0f},
        {&rangeLowSmoothed, 20.0f},
        {&rangeHighSmoothed, 20000.0f},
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

    lastAttackMs = -1.0f;
    lastReleaseMs = -1.0f;
    levelTrackerDb = -60.0f;
    currentThresholdDb.store (-50.0f);
    lastRangeLow = -1.0f;
    lastRangeHigh = -1.0f;

    computeRangeWeights (20.0f, 20000.0f);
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
    const float binHz = (float) sampleRate * 0.0009765625f;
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

void SpectralDuckerState::processFrame (const float* magnitudes) noexcept
{
    for (auto* smoother : {&sensitivitySmoothed, &depthSmoothed, &attackSmoothed, &releaseSmoothed,
                           &rangeLowSmoothed, &rangeHighSmoothed})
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

    // Neither DC nor Nyquist: they say little about how loud the key sounds.
    double sum = 0.0;
    for (int k = 1; k < numBins - 1; ++k)
        sum += magnitudes[k];

    const float meanDb = levelDb ((float) (sum / 511.0) * keyReference);
    levelTrackerDb = (meanDb - levelTrackerDb) * levelTrackerCoef + levelTrackerDb;

    const float thr = autoSensitivity ? juce::jlimit (-80.0f, -20.0f, levelTrackerDb - 6.0f)
                                      : sensitivitySmoothed.getCurrentValue();
    currentThresholdDb.store (thr);

    const float depth = depthSmoothed.getCurrentValue();
    const float gainAtDepth = gainForReduction (depth);

    // Most bins sit either clearly below the threshold or clearly above threshold + depth, where the
    // result does not depend on the exact level; only the bins near either limit need a logarithm
    // and a power. The margins (about 0.0009 dB) are far wider than the rounding of log10 in single
    // precision, so the shortcuts give exactly the values of the full computation.
    const double thrLinear = std::pow (10.0, (double) thr / 20.0);
    const float surelyBelow = thr > -99.0f ? (float) (thrLinear * (1.0 - 1.0e-4)) : 0.0f;
    const float surelyAboveDepth = (float) (thrLinear * std::pow (10.0, (double) depth / 20.0) * (1.0 + 1.0e-4));

    for (int k = 0; k < numBins; ++k)
    {
        const float m = magnitudes[k];
        float e = envelope[k];
        const bool rising = m > e;

        float c;
        if (autoRelease)
        {
            float& b = autoReleaseBlend[k];
            if (rising)
                b = 0.0f;
            else if (b < 1.0f)
                b = std::min (b + autoReleaseBlendStep, 1.0f);

            c = (1.0f - b) * autoReleaseFastCoef + b * autoReleaseSlowCoef;
        }
        else
        {
            c = releaseCoef;
            autoReleaseBlend[k] = 1.0f;
        }

        if (rising)
            c = attackCoef;

        e = (m - e) * c + e;
        envelope[k] = e;

        const float x = e * keyReference;
        const float weight = rangeWeight[k];
        float gr;

        if (depth <= 0.0f || weight == 0.0f || x < surelyBelow)
            gr = 0.0f;
        else if (x > surelyAboveDepth)
            gr = depth * weight;
        else
        {
            const float level = levelDb (x);
            gr = thr >= level ? 0.0f : std::min (level - thr, depth);
            gr *= weight;
        }

        displayGainReductionDb[k].store (gr, std::memory_order_relaxed);
        binGain[k] = gr == depth ? gainAtDepth : gainForReduction (gr);
    }
}
