#pragma once

#include "dsp/VectorClones.h"
#include "dsp/EngineConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Per-frame gain computation. Each bin follows its key level with an attack/release envelope; every
// dB by which the envelope exceeds the threshold is taken off that bin, up to the depth and scaled
// by the bin's weight in the active frequency range. Key levels are in dB relative to a magnitude of
// 512, so a full-scale sine centred on a bin reads about 0 dB.
struct SpectralDuckerState
{
    SpectralDuckerState();

    static float smoothingCoefficient (float timeMs, double rate);

    // Where prepare puts the smoothers, the threshold and the range: the parameters' defaults, which
    // the owner of the parameters hands in.
    struct StartValues
    {
        float sensitivityDb, depthDb, attackMs, releaseMs, rangeLowHz, rangeHighHz;
    };

    void prepare (double newSampleRate, const StartValues& start);
    void reset();

    // reset(), and also what prepare starts from that playing moves: the level tracker, the
    // threshold it drives and the markers that make the first frame compute its coefficients and
    // range weights. After a transport stop the next passage then renders as after a prepare,
    // whatever played before. Fills and stores only, so it may run on the audio thread.
    void restart() noexcept;
    void computeRangeWeights (float lowHz, float highHz);
    TVN_VECTOR_CLONES_DECLARATION void processFrame (const float* magnitudes) noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    float autoReleaseFastCoef = 1.0f;
    float autoReleaseSlowCoef = 1.0f;
    float lastAttackMs = -1.0f;
    float lastReleaseMs = -1.0f;
    float autoReleaseBlendStep = 0.0f;
    double sampleRate = 48000.0;
    double frameRate = 187.5;

    // Advanced hopSize steps per frame, so their ramps last as long in samples as the processor's
    // per-sample smoothers.
    Smoother sensitivitySmoothed;
    Smoother depthSmoothed;
    Smoother attackSmoothed;
    Smoother releaseSmoothed;
    Smoother rangeLowSmoothed;
    Smoother rangeHighSmoothed;

    float lastRangeLow = -1.0f;
    float lastRangeHigh = -1.0f;
    bool autoSensitivity = false;
    float levelTrackerDb = -60.0f;
    float levelTrackerCoef = 0.001f;
    std::atomic<float> currentThresholdDb{-50.0f};
    float startThresholdDb = -50.0f; // where prepare put currentThresholdDb
    bool autoRelease = false;
    float autoReleaseBlend[numBins] = {};
    float envelope[numBins] = {};
    float binGain[numBins] = {};
    std::atomic<float> displayGainReductionDb[numBins] = {};
    float rangeWeight[numBins] = {};
};
