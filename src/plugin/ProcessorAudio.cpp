#include "plugin/TarnvikOrvaneProcessor.h"

#include "dsp/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Sixteen running sums in single precision, which vectorise (two vectors of eight, so that the
// additions do not wait on each other); a call covers at most one hop, so each sum adds at most 16
// squares, far below where single precision would matter for a level meter.
TVN_VECTOR_CLONES double sumOfSquares (const float* x, int n) noexcept
{
    float lanes[16] = {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int j = 0; j < 16; ++j)
            lanes[j] += x[i + j] * x[i + j];

    double sum = 0.0;
    for (float lane : lanes)
        sum += lane;
    for (; i < n; ++i)
        sum += (double) (x[i] * x[i]);
    return sum;
}

// A settled smoother gives its target on every step.
template <typename Smoother> void fillFromSmoother (Smoother& smoother, float* values, int n) noexcept
{
    if (! smoother.isSmoothing())
    {
        std::fill (values, values + n, smoother.getTargetValue());
        return;
    }

    for (int i = 0; i < n; ++i)
        values[i] = smoother.getNextValue();
}

// io holds the input on entry and the output on return; delay holds the dry samples of fftSize
// samples ago on entry and this stretch's input on return. The input and output are also added to
// the running sums of the channels (started by the first channel). No two of the arrays overlap.
TVN_VECTOR_CLONES void mixDryAndWet (float* __restrict io, float* __restrict delay, const float* __restrict wet,
                                     const float* __restrict wetFraction, const float* __restrict gain,
                                     float* __restrict inputSum, float* __restrict outputSum, bool firstChannel,
                                     int n) noexcept
{
    // Two loops rather than a choice per sample, each of which vectorises.
    if (firstChannel)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = io[i];
            const float dry = delay[i];
            delay[i] = x;
            const float y = (wetFraction[i] * wet[i] + dry * (1.0f - wetFraction[i])) * gain[i];
            io[i] = y;
            inputSum[i] = x;
            outputSum[i] = y;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = io[i];
            const float dry = delay[i];
            delay[i] = x;
            const float y = (wetFraction[i] * wet[i] + dry * (1.0f - wetFraction[i])) * gain[i];
            io[i] = y;
            inputSum[i] += x;
            outputSum[i] += y;
        }
    }
}

// The key of a stereo sidechain by the mode, and the side signal (L - R) / 2 for its meter. Max
// takes the left channel here and the right one through the second analyser: its key is formed per
// bin. A sample-wise max(|L|, |R|) would rectify the key, which moves a tone's energy to DC and its
// even harmonics, so Max would duck the octave above the key instead of the key.
TVN_VECTOR_CLONES void foldStereoKey (const float* __restrict l, const float* __restrict r, int mode,
                                      float* __restrict keys, float* __restrict side, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        side[i] = (l[i] - r[i]) * 0.5f;

    if (mode == (int) SidechainMode::max)
        std::copy (l, l + n, keys);
    else if (mode == (int) SidechainMode::side)
        std::copy (side, side + n, keys);
    else
        for (int i = 0; i < n; ++i)
            keys[i] = (r[i] + l[i]) * 0.5f;
}

TVN_VECTOR_CLONES void maxPerBin (const float* __restrict a, const float* __restrict b, float* __restrict out) noexcept
{
    for (int k = 0; k < numBins; ++k)
        out[k] = std::max (a[k], b[k]);
}

// What the right channel's analyser takes when the sidechain has no right channel.
constexpr float silentHop[hopSize] = {};

TVN_VECTOR_CLONES void scaleBoth (float* __restrict a, float* __restrict b, float factor, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        a[i] *= factor;
        b[i] *= factor;
    }
}

// The host's bypass, fading in or settled, with the running sums of mixDryAndWet: the output is the
// processed signal faded towards the delayed dry one by dryShare, or with no dryShare the delayed
// dry input alone, sample for sample. Both signals are delayed alike, so the fade is between two
// aligned versions of one signal and cannot comb.
void mixDryWetAndBypass (float* __restrict io, float* __restrict delay, const float* __restrict wet,
                         const float* __restrict wetFraction, const float* __restrict gain,
                         const float* __restrict dryShare, float* __restrict inputSum, float* __restrict outputSum,
                         bool firstChannel, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = io[i];
        const float dry = delay[i];
        delay[i] = x;

        float y = dry;
        if (dryShare != nullptr)
        {
            const float processed = (wetFraction[i] * wet[i] + dry * (1.0f - wetFraction[i])) * gain[i];
            y = processed * (1.0f - dryShare[i]) + dry * dryShare[i];
        }

        io[i] = y;
        inputSum[i] = firstChannel ? x : inputSum[i] + x;
        outputSum[i] = firstChannel ? y : outputSum[i] + y;
    }
}

// Long enough that switching the bypass while a signal plays makes no click, short enough to
// feel immediate.
constexpr double bypassFadeSeconds = 0.005;
} // namespace

void TarnvikOrvaneProcessor::syncParameters() noexcept
{
    if (sensitivityParam != nullptr)
        duckerState.sensitivitySmoothed.setTargetValue (sensitivityParam->load());
    if (depthParam != nullptr)
        duckerState.depthSmoothed.setTargetValue (depthParam->load());
    if (attackParam != nullptr)
        duckerState.attackSmoothed.setTargetValue (attackParam->load());
    if (releaseParam != nullptr)
        duckerState.releaseSmoothed.setTargetValue (releaseParam->load());
    if (autoSensitivityParam != nullptr)
        duckerState.autoSensitivity = autoSensitivityParam->load() > 0.5f;
    if (autoReleaseParam != nullptr)
        duckerState.autoRelease = autoReleaseParam->load() > 0.5f;
    if (activeRangeLowParam != nullptr)
        duckerState.rangeLowSmoothed.setTargetValue (activeRangeLowParam->load());
    if (activeRangeHighParam != nullptr)
        duckerState.rangeHighSmoothed.setTargetValue (activeRangeHighParam->load());

    if (outputGainDbParam != nullptr)
    {
        const float db = outputGainDbParam->load();
        outputGainSmoothed.setTargetValue (db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f);
    }

    if (mixParam != nullptr)
        mixSmoothed.setTargetValue (mixParam->load() * 0.01f);
}

void TarnvikOrvaneProcessor::startSmoothersAtTargets() noexcept
{
    for (auto* smoother : {&outputGainSmoothed, &mixSmoothed, &duckerState.sensitivitySmoothed,
                           &duckerState.depthSmoothed, &duckerState.attackSmoothed, &duckerState.releaseSmoothed,
                           &duckerState.rangeLowSmoothed, &duckerState.rangeHighSmoothed})
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
}

void TarnvikOrvaneProcessor::prepareToPlay (double sampleRate, int)
{
    inputRms.store (0.0f);
    sidechainRms.store (0.0f);
    sidechainConnected.store (false);

    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    sidechainAnalyser.prepare (rate);
    sidechainRightAnalyser.prepare (rate);
    duckerState.prepare (rate, duckerStartValues());

    for (auto& channel : stftChannels)
        channel.prepare();

    inputAnalyser.reset();
    outputAnalyser.reset();

    // The host's own rate: a rate that is not positive leaves these without a ramp. Where they
    // start is set below, with the engine's smoothers.
    const auto setRamp = [sampleRate] (auto& smoother, double seconds)
    {
        if (sampleRate > 0.0)
            smoother.reset (sampleRate, seconds);
        else
            smoother.reset (0);
    };

    setRamp (outputGainSmoothed, 0.03);
    setRamp (mixSmoothed, 0.03);
    setRamp (bypassShare, bypassFadeSeconds);
    bypassStartsAtOnce = true;

    std::memset (dryDelayBuffer, 0, sizeof (dryDelayBuffer));
    dryDelayIndex = 0;

    // Every smoothed value starts at its parameter's value. A glide from fixed starting values
    // outlasts the latency, so it was heard at every start of playback and of every offline render:
    // as a level burst from the output gain and the mix, and as ducking with the wrong depth,
    // threshold or range while the first key frames came in.
    syncParameters();
    startSmoothersAtTargets();
}

void TarnvikOrvaneProcessor::resetEngine (bool restartDucker) noexcept
{
    sidechainAnalyser.reset();
    sidechainRightAnalyser.reset();

    // A restart clears what a reset clears and more, so the ducker is cleared once either way.
    if (restartDucker)
        duckerState.restart();
    else
        duckerState.reset();

    for (auto& channel : stftChannels)
        channel.reset();

    inputAnalyser.reset();
    outputAnalyser.reset();
}

void TarnvikOrvaneProcessor::releaseResources() { resetEngine (false); }

void TarnvikOrvaneProcessor::reset()
{
    // Only fills of fixed-size members and atomic stores: hosts call this from the audio thread.
    // A transport stop: everything that playing moves goes back to where prepareToPlay puts it
    // (the auto threshold's level tracker, ramps under way), so a passage renders the same after a
    // stop whatever played before it.
    resetEngine (true);
    syncParameters();
    startSmoothersAtTargets();

    std::memset (dryDelayBuffer, 0, sizeof (dryDelayBuffer));
    dryDelayIndex = 0;
    bypassStartsAtOnce = true;

    inputRms.store (0.0f);
    sidechainRms.store (0.0f);
    sidechainSideRms.store (0.0f);
}

void TarnvikOrvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, false);
}

void TarnvikOrvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}

void TarnvikOrvaneProcessor::processAudio (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    syncParameters();

    const bool connected = getBusCount (true) > 1 && getBus (true, 1)->isEnabled();
    sidechainConnected.store (connected);

    auto main = getBusBuffer (buffer, true, 0);
    const int nMain = std::min (main.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    if (nMain == 0 || n == 0)
        return;

    if (bypassStartsAtOnce)
        bypassShare.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);
    else
        bypassShare.setTargetValue (bypassed ? 1.0f : 0.0f);
    bypassStartsAtOnce = false;

    float* mainChannels[2] = {main.getWritePointer (0), nMain > 1 ? main.getWritePointer (1) : nullptr};

    const float* scChannels[2] = {nullptr, nullptr};
    int nSc = 0;

    if (connected)
    {
        auto sc = getBusBuffer (buffer, true, 1);
        nSc = std::min (sc.getNumChannels(), 2);
        for (int c = 0; c < nSc; ++c)
            scChannels[c] = sc.getReadPointer (c);
    }

    const int mode = stereoSidechainModeParam != nullptr ? (int) (stereoSidechainModeParam->load() + 0.5f) : 0;
    const float channelWeight = 1.0f / (float) nMain;

    double inputSumSq = 0.0, sidechainSumSq = 0.0, sideSumSq = 0.0;
    int inputCount = 0, sidechainCount = 0, sideCount = 0;

    // The block is cut at the samples where frames complete. Within such a stretch only its last
    // sample can complete a frame, and the STFT channels read the bin gains only there, so running
    // each stage over the whole stretch in turn gives exactly the per-sample result: the key frame
    // and the new gains are ready before the main channels' frame of the same sample. The analyser
    // and both channels count their hops from the same reset, so their frames fall together.
    float keys[hopSize], side[hopSize], wet[2][hopSize], gain[hopSize], wetFraction[hopSize], dryShare[hopSize];
    float inputMean[hopSize], outputMean[hopSize];

    for (int start = 0; start < n;)
    {
        // Always 1..hopSize; the bounds also tell the compiler so.
        const int run = juce::jlimit (1, hopSize, std::min (n - start, sidechainAnalyser.samplesUntilFrame()));
        jassert (run <= stftChannels[0].samplesUntilFrame());

        if (nSc == 0)
        {
            std::fill (keys, keys + run, 0.0f);
        }
        else if (nSc == 1)
        {
            const float* l = scChannels[0] + start;
            std::copy (l, l + run, keys);
            sidechainSumSq += sumOfSquares (l, run);
            sidechainCount += run;
            sideCount += run;
        }
        else
        {
            const float* l = scChannels[0] + start;
            const float* r = scChannels[1] + start;
            foldStereoKey (l, r, mode, keys, side, run);

            sidechainSumSq += sumOfSquares (l, run) + sumOfSquares (r, run);
            sideSumSq += sumOfSquares (side, run);
            sidechainCount += 2 * run;
            sideCount += run;
        }

        sidechainAnalyser.pushAnalysisSamples (keys, run);
        sidechainRightAnalyser.pushRingSamples (nSc == 2 ? scChannels[1] + start : silentHop, run);

        if (sidechainAnalyser.frameReady)
        {
            const float* keySpectrum = sidechainAnalyser.magnitudes;
            if (nSc == 2 && mode == (int) SidechainMode::max)
            {
                sidechainRightAnalyser.analyseLatestFrame();
                maxPerBin (sidechainAnalyser.magnitudes, sidechainRightAnalyser.magnitudes, maxKeyMagnitudes);
                keySpectrum = maxKeyMagnitudes;
            }
            duckerState.processFrame (keySpectrum);
            sidechainAnalyser.frameReady = false;
        }

        for (int c = 0; c < nMain; ++c)
            stftChannels[c].processSamples (mainChannels[c] + start, wet[c], run, duckerState.binGain);

        // Both smoothers advance once per sample, however many channels there are.
        fillFromSmoother (outputGainSmoothed, gain, run);
        fillFromSmoother (mixSmoothed, wetFraction, run);

        const bool bypassFading = bypassShare.isSmoothing();
        const bool dryOnly = ! bypassFading && bypassShare.getTargetValue() >= 1.0f;
        if (bypassFading)
            fillFromSmoother (bypassShare, dryShare, run);

        const int delayStart = dryDelayIndex;
        dryDelayIndex = (dryDelayIndex + run) & (fftSize - 1);

        for (int c = 0; c < nMain; ++c)
        {
            float* io = mainChannels[c] + start;
            inputSumSq += sumOfSquares (io, run);

            // The dry delay in at most two pieces, split where its ring wraps.
            for (int done = 0, slot = delayStart; done < run;)
            {
                const int piece = std::min (run - done, fftSize - slot);
                float* delay = dryDelayBuffer[c] + slot;
                if (dryOnly || bypassFading)
                    mixDryWetAndBypass (io + done, delay, wet[c] + done, wetFraction + done, gain + done,
                                        dryOnly ? nullptr : dryShare + done, inputMean + done, outputMean + done,
                                        c == 0, piece);
                else
                    mixDryAndWet (io + done, delay, wet[c] + done, wetFraction + done, gain + done, inputMean + done,
                                  outputMean + done, c == 0, piece);
                done += piece;
                slot = (slot + piece) & (fftSize - 1);
            }
        }

        inputCount += run * nMain;

        if (nMain > 1)
            scaleBoth (inputMean, outputMean, channelWeight, run);

        inputAnalyser.pushAnalysisSamples (inputMean, run);
        outputAnalyser.pushAnalysisSamples (outputMean, run);

        start += run;
    }

    inputRms.store ((float) std::sqrt (inputSumSq / inputCount));
    sidechainRms.store (sidechainCount > 0 ? (float) std::sqrt (sidechainSumSq / sidechainCount) : 0.0f);
    sidechainSideRms.store (sideCount > 0 ? (float) std::sqrt (sideSumSq / sideCount) : 0.0f);

    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, n);
}
