/*
 * Checks the processor's audio path end to end through ProcessorRig. Outputs are compared with the
 * input delayed by fftSize samples, the latency that the wet path and the dry delay share. Cases
 * cover plain delay and gain without a key, wet/dry alignment, ducking by a sidechain key in each
 * fold mode, and independence from block size. A sample-by-sample reference built from the same
 * engine structures must also agree bit for bit. Further tests check the published meters,
 * displays and smoothed values after prepareToPlay, reset, parameter changes and empty blocks.
 */
#include "unit/ProcessorRig.h"
#include "support/ProcessorValues.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
constexpr double rate = 48000.0;
const double bin64Hz = 64.0 * rate / fftSize; // 3 kHz, centred on a bin of the engine

std::vector<float> sine (int n, double freq, float amplitude) { return signals::sine (n, freq, amplitude, rate); }

using signals::noise;
using signals::rmsOf;

// Accepts every layout, to reach the mono-sidechain path that the real bus rule refuses.
struct AnyLayoutProcessor : TarnvikOrvaneProcessor
{
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

// From index `from` on, out[i] must equal in[i - fftSize] × gain. `from` must therefore be at
// least fftSize, or the index would wrap.
void expectDelayedBy (const std::vector<float>& out, const std::vector<float>& in, float gain, size_t from,
                      float tolerance = 1.0e-5f)
{
    for (size_t i = from; i < out.size(); ++i)
        ASSERT_NEAR (out[i], in[i - (size_t) fftSize] * gain, tolerance) << "sample " << i;
}
} // namespace

TEST (AudioPath, WithoutSidechainTheOutputIsTheDelayedInputTimesTheGain)
{
    // The test runs twice, with no sidechain bus at all and with a bus present but disabled; both
    // must act alike.
    for (const bool busPresentButDisabled : {false, true})
    {
        ProcessorRig rig (false);
        if (busPresentButDisabled)
        {
            ASSERT_TRUE (rig.setSidechain (juce::AudioChannelSet::disabled()));
        }
        rig.set (ParamIDs::outputGainDb, -24.0f);
        rig.prepare();

        const int n = 12000;
        const ProcessorRig::Signals in{noise (n, 1), noise (n, 2), {}, {}};
        const auto out = rig.run (in, 480);

        const float gain = std::pow (10.0f, -1.2f); // about 0.0631
        expectDelayedBy (out.first, in.mainL, gain, 1440);
        expectDelayedBy (out.second, in.mainR, gain, 1440);
        // The first fftSize outputs come from the delay line's initial zeros.
        for (size_t i = 0; i < (size_t) fftSize; ++i)
            ASSERT_NEAR (out.first[i], 0.0f, 1.0e-6f);

        auto& p = *rig.processor;
        EXPECT_FALSE (p.sidechainConnected.load());
        EXPECT_EQ (p.sidechainRms.load(), 0.0f);
        EXPECT_EQ (p.sidechainSideRms.load(), 0.0f);
        // The sidechain analyser still counts a frame every hopSize samples without a key: n /
        // hopSize, truncated.
        EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), n / hopSize);
        EXPECT_EQ (p.duckerState.displayGainReductionDb[64].load(), 0.0f);
    }
}

// With no reduction, the wet signal equals the delayed dry signal, so w × wet + (1 - w) × dry is
// the full signal at any mix. It must not dip to half level.
TEST (AudioPath, MixAtHalfWithoutReductionKeepsFullLevel)
{
    ProcessorRig rig (false);
    rig.set (ParamIDs::mix, 50.0f);
    rig.prepare();
    const int n = 8000;
    const ProcessorRig::Signals in{noise (n, 3), noise (n, 4), {}, {}};
    const auto out = rig.run (in, 256);
    expectDelayedBy (out.first, in.mainL, 1.0f, (size_t) fftSize);
}

// An impulse at 3000 must appear exactly at 3000 + fftSize with gain 10^0.3 ≈ 1.995, and nowhere
// else, through the wet path alone (mix 100) and the dry path alone (mix 0).
TEST (AudioPath, ImpulseArrivesOnTheSameSampleThroughWetAndDry)
{
    for (const float mix : {100.0f, 0.0f})
    {
        ProcessorRig rig (false);
        rig.set (ParamIDs::mix, mix);
        rig.set (ParamIDs::outputGainDb, 6.0f);
        rig.prepare();
        const int n = 6000, at = 3000; // after the glides
        std::vector<float> impulse ((size_t) n, 0.0f);
        impulse[at] = 1.0f;
        const auto out = rig.run ({impulse, impulse, {}, {}}, 512);

        const float gain = std::pow (10.0f, 0.3f);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (out.first[(size_t) i], i == at + fftSize ? gain : 0.0f, 1.0e-5f) << i << " mix " << mix;
    }
}

TEST (AudioPath, LoudKeyDucksTheSameFrequencyByTheDepth)
{
    const int n = 48000;
    // The main tone and the key tone sit in the same engine bin, 64, with the key twice as loud.
    const auto mainTone = sine (n, bin64Hz, 0.5f);
    const auto keyTone = sine (n, bin64Hz, 1.0f);

    ProcessorRig rig (true);
    rig.prepare();
    const auto out = rig.run ({mainTone, mainTone, keyTone, keyTone}, 512);

    // Compares output and input levels over the last quarter second, samples 36000 to 48000, in
    // dB; the default depth gives about -24 dB.
    const double reductionDb = 20.0 * std::log10 (rmsOf (out.first, 36000, 48000) / rmsOf (mainTone, 36000, 48000));
    EXPECT_NEAR (reductionDb, -24.0, 1.5);
    EXPECT_NEAR (rig.processor->duckerState.displayGainReductionDb[64].load(), 24.0f, 0.01f);
    EXPECT_TRUE (rig.processor->sidechainConnected.load());

    // The same tones with an active range far below them: nothing is reduced.
    ProcessorRig narrow (true);
    // An active range of 100 to 200 Hz leaves the 3 kHz tone outside, so the output must be the
    // delayed input.
    narrow.set (ParamIDs::activeRangeLow, 100.0f);
    narrow.set (ParamIDs::activeRangeHigh, 200.0f);
    narrow.prepare();
    const auto untouched = narrow.run ({mainTone, mainTone, keyTone, keyTone}, 512);
    expectDelayedBy (untouched.first, mainTone, 1.0f, 4000, 1.0e-4f);
}

TEST (AudioPath, SidechainModesFoldTheKeyAsDocumented)
{
    // Each case must duck exactly like a reference whose key is known: a Stereo-mode run with both
    // channels equal to that key. A mono sidechain uses its one channel whatever the mode.
    const int n = 12000;
    const auto mainIn = noise (n, 5);
    const auto left = noise (n, 6, 0.9f);
    std::vector<float> negLeft (left.size());
    for (size_t i = 0; i < left.size(); ++i)
        negLeft[i] = -left[i];
    const std::vector<float> silence ((size_t) n, 0.0f);

    auto runStereo = [&] (SidechainMode mode, const std::vector<float>& l, const std::vector<float>& r)
    {
        ProcessorRig rig (true);
        rig.set (ParamIDs::stereoSidechainMode, (float) mode);
        rig.prepare();
        auto out = rig.run ({mainIn, mainIn, l, r}, 333);
        return std::make_pair (out.first, rig.processor->sidechainSideRms.load());
    };

    const auto keyIsLeft = runStereo (SidechainMode::stereo, left, left).first;
    const auto noKey = runStereo (SidechainMode::stereo, silence, silence).first;
    // Without a key that ducks, every equality check below would pass trivially.
    ASSERT_NE (keyIsLeft, noKey) << "the key must duck for this test to mean anything";

    // Stereo mode keys on (L + R) / 2, which is zero for L and -L, so nothing is ducked.
    EXPECT_EQ (runStereo (SidechainMode::stereo, left, negLeft).first, noKey);

    // Max takes the larger magnitude of the two channels bin by bin: a channel's spectrum does not
    // change with its sign, and a silent channel adds nothing, on either side.
    const std::pair<const std::vector<float>*, const std::vector<float>*> maxKeysLikeLeft[] = {
        {&left, &left}, {&left, &negLeft}, {&left, &silence}, {&silence, &left}};
    // EXPECT_EQ on the vectors compares the outputs bit for bit.
    for (const auto& [l, r] : maxKeysLikeLeft)
        EXPECT_EQ (runStereo (SidechainMode::max, *l, *r).first, keyIsLeft)
            << "left " << (l == &silence ? "silent" : "key") << ", right "
            << (r == &silence   ? "silent"
                : r == &negLeft ? "-key"
                                : "key");
    EXPECT_EQ (runStereo (SidechainMode::max, silence, silence).first, noKey);

    // Side mode keys on (L - R) / 2; with R = -L that is exactly L, so it must duck like
    // keyIsLeft.
    const auto side = runStereo (SidechainMode::side, left, negLeft);
    EXPECT_EQ (side.first, keyIsLeft);
    // The side meter covers only the last block. With blocks of 333, 12000 % 333 = 12, so the last
    // block starts at 11988.
    const size_t lastBlockStart = (size_t) (n - (n % 333 == 0 ? 333 : n % 333));
    EXPECT_NEAR (side.second, rmsOf (left, lastBlockStart, (size_t) n), 1.0e-5) << "L = -R: the side is L";

    for (const auto mode : {SidechainMode::stereo, SidechainMode::max, SidechainMode::side})
    {
        // The rig starts without a sidechain, and a mono sidechain is then set on the
        // layout-accepting subclass. Only `left` feeds the key, and the right key input is empty.
        ProcessorRig mono (false, std::make_unique<AnyLayoutProcessor>());
        ASSERT_TRUE (mono.setSidechain (juce::AudioChannelSet::mono()));
        mono.set (ParamIDs::stereoSidechainMode, (float) mode);
        mono.prepare();
        const auto out = mono.run ({mainIn, mainIn, left, {}}, 333);
        EXPECT_EQ (out.first, keyIsLeft) << (int) mode;
        // A mono key has no side, so the side meter stays at zero.
        EXPECT_EQ (mono.processor->sidechainSideRms.load(), 0.0f);
    }
}

TEST (AudioPath, EachModeDucksTheKeysOwnFrequenciesOnBothChannels)
{
    // Tones centred on bins 32, 64, 128 and 256 (1.5, 3, 6 and 12 kHz): the main carries all four,
    // the key some of them on one channel or both. Only the key's own frequencies may go down, by
    // about the depth; an octave of a key tone (what a rectified key would duck) stays as it was.
    constexpr double tones[] = {1500.0, 3000.0, 6000.0, 12000.0};
    constexpr float toneAmplitude = 0.2f;
    const int n = 48000;
    std::vector<float> mainIn ((size_t) n, 0.0f);
    for (const double f : tones)
    {
        const auto t = sine (n, f, toneAmplitude);
        for (size_t i = 0; i < mainIn.size(); ++i)
            mainIn[i] += t[i];
    }
    const std::vector<float> silence ((size_t) n, 0.0f);
    // A frequency of 0 gives a silent key channel.
    auto key = [&] (double freq) { return freq > 0.0 ? sine (n, freq, 1.0f) : silence; };

    struct Case
    {
        SidechainMode mode;
        double keyLeft, keyRight; // 0: that channel is silent
        std::vector<double> ducked;
    };
    const Case cases[] = {
        {SidechainMode::stereo, 1500.0, 1500.0, {1500.0}},
        {SidechainMode::stereo, 1500.0, 6000.0, {1500.0, 6000.0}},
        {SidechainMode::max, 1500.0, 1500.0, {1500.0}},
        {SidechainMode::max, 1500.0, 0.0, {1500.0}},
        {SidechainMode::max, 0.0, 1500.0, {1500.0}},
        {SidechainMode::max, 1500.0, 6000.0, {1500.0, 6000.0}},
        {SidechainMode::max, 3000.0, 12000.0, {3000.0, 12000.0}},
        {SidechainMode::side, 1500.0, 0.0, {1500.0}},
        {SidechainMode::side, 0.0, 6000.0, {6000.0}},
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig (true);
        rig.set (ParamIDs::stereoSidechainMode, (float) c.mode);
        rig.prepare();
        const auto out = rig.run ({mainIn, mainIn, key (c.keyLeft), key (c.keyRight)}, 512);

        for (const auto* channel : {&out.first, &out.second})
            for (const double f : tones)
            {
                // Each tone's amplitude over the last quarter second is compared with 0.2 in dB.
                // Ducked tones must be within 3 dB of -24; the others must be within 0.1 dB of
                // unchanged.
                const double db =
                    20.0 * std::log10 (signals::toneAmplitude (*channel, 36000, 48000, f, rate) / toneAmplitude);
                const bool ducked = std::find (c.ducked.begin(), c.ducked.end(), f) != c.ducked.end();
                EXPECT_NEAR (db, ducked ? -24.0 : 0.0, ducked ? 3.0 : 0.1)
                    << "mode " << (int) c.mode << ", key " << c.keyLeft << " Hz left and " << c.keyRight
                    << " Hz right, " << f << " Hz on the " << (channel == &out.first ? "left" : "right");
            }
    }
}

TEST (AudioPath, BlockSizesDoNotChangeTheResult)
{
    const int n = 30000;
    const ProcessorRig::Signals in{noise (n, 7), noise (n, 8), noise (n, 9, 0.8f), noise (n, 10, 0.3f)};

    // Every run uses the same non-default settings and Max mode, and is prepared for blocks up to
    // 4096, so all tested sizes fit.
    auto runWith = [&] (const std::function<int()>& nextBlockSize)
    {
        ProcessorRig rig (true);
        rig.set (ParamIDs::sensitivity, -60.0f);
        rig.set (ParamIDs::depth, 30.0f);
        rig.set (ParamIDs::autoRelease, 1.0f);
        rig.set (ParamIDs::activeRangeLow, 150.0f);
        rig.set (ParamIDs::mix, 70.0f);
        rig.set (ParamIDs::outputGainDb, -3.0f);
        rig.set (ParamIDs::stereoSidechainMode, 1.0f);
        rig.prepare (rate, 4096);
        return rig.run (in, nextBlockSize);
    };

    const auto reference = runWith ([] { return 512; });
    for (const int size : {1, 64, 4096})
        EXPECT_EQ (runWith ([size] { return size; }), reference) << size;

    // A fixed seed repeats the same random sizes on every run.
    std::mt19937 rng (99);
    std::uniform_int_distribution<int> sizes (1, 1500);
    EXPECT_EQ (runWith ([&] { return sizes (rng); }), reference) << "random sizes";
}

namespace
{
// The audio path written out sample by sample, in the plainest order, on engine structures of its
// own: the processor's stretch-wise loops must give exactly the same numbers.
struct SampleBySampleReference
{
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Prepares its own copies of the engine parts the way the processor must, so the two start
    // from identical states.
    void prepare (double sampleRate, const TarnvikOrvaneProcessor& p)
    {
        analyser.prepare (sampleRate);
        rightAnalyser.prepare (sampleRate);
        ducker.prepare (sampleRate, TarnvikOrvaneProcessor::duckerStartValues());
        for (auto& ch : channels)
            ch.prepare();
        inputDisplay.reset();
        outputDisplay.reset();
        // A 0.03 s ramp is 1440 steps at 48 kHz and 1323 at 44.1 kHz.
        for (auto* s : {&gain, &wetFraction})
            s->reset (sampleRate, 0.03);

        // Every smoothed value starts at its parameter's value.
        ducker.sensitivitySmoothed.setCurrentAndTargetValue (p.sensitivityParam->load());
        ducker.depthSmoothed.setCurrentAndTargetValue (p.depthParam->load());
        ducker.attackSmoothed.setCurrentAndTargetValue (p.attackParam->load());
        ducker.releaseSmoothed.setCurrentAndTargetValue (p.releaseParam->load());
        ducker.autoSensitivity = p.autoSensitivityParam->load() > 0.5f;
        ducker.autoRelease = p.autoReleaseParam->load() > 0.5f;
        ducker.rangeLowSmoothed.setCurrentAndTargetValue (p.activeRangeLowParam->load());
        ducker.rangeHighSmoothed.setCurrentAndTargetValue (p.activeRangeHighParam->load());
        // dB become a linear gain through 10^(dB / 20); for example, -3 dB gives about 0.708.
        gain.setCurrentAndTargetValue (std::pow (10.0f, p.outputGainDbParam->load() * 0.05f));
        wetFraction.setCurrentAndTargetValue (p.mixParam->load() * 0.01f);
        // The mode parameter is rounded to the nearest integer: 1 selects Max and 2 selects Side
        // in the branches below, and anything else selects Stereo.
        mode = (int) (p.stereoSidechainModeParam->load() + 0.5f);
    }

    std::pair<std::vector<float>, std::vector<float>> run (const ProcessorRig::Signals& in)
    {
        const size_t n = in.mainL.size();
        std::pair<std::vector<float>, std::vector<float>> out{std::vector<float> (n), std::vector<float> (n)};

        for (size_t k = 0; k < n; ++k)
        {
            const float l = in.sideL[k], r = in.sideR[k];
            // Max: the larger of the two channels' magnitudes, bin by bin.
            const float key = mode == 1 ? l : (mode == 2 ? (l - r) * 0.5f : (r + l) * 0.5f);
            analyser.pushAnalysisSample (key);
            rightAnalyser.pushAnalysisSample (r);
            // Both analysers take one sample per step, so they reach frames on the same sample;
            // only the main analyser's flag is checked and cleared.
            if (analyser.frameReady)
            {
                float maxKey[numBins];
                for (int b = 0; b < numBins; ++b)
                    maxKey[b] = std::max (analyser.magnitudes[b], rightAnalyser.magnitudes[b]);
                ducker.processFrame (mode == 1 ? maxKey : analyser.magnitudes);
                analyser.frameReady = false;
            }

            // Gain and wet fraction advance once per sample and are shared by both channels.
            const float g = gain.getNextValue(), w = wetFraction.getNextValue();
            float inputSum = 0.0f, outputSum = 0.0f;
            for (int c = 0; c < 2; ++c)
            {
                const float x = (c == 0 ? in.mainL : in.mainR)[k];
                inputSum += x;
                // The dry sample is read before it is overwritten, so the ring of fftSize samples
                // returns the input from fftSize steps earlier, or zero at first.
                const float dry = dryDelay[c][dryIndex];
                dryDelay[c][dryIndex] = x;
                // The wet path uses the bin gains from the latest finished frame.
                const float wet = channels[c].processSample (x, ducker.binGain);
                const float y = (w * wet + dry * (1.0f - w)) * g;
                (c == 0 ? out.first : out.second)[k] = y;
                outputSum += y;
            }
            // The ring index advances once, after both channels, so they stay aligned.
            dryIndex = (dryIndex + 1) % fftSize;
            // Both displays are fed the mean of the two channels.
            inputDisplay.pushAnalysisSample (0.5f * inputSum);
            outputDisplay.pushAnalysisSample (0.5f * outputSum);
        }
        return out;
    }

    SidechainAnalyser analyser, rightAnalyser;
    SpectralDuckerState ducker;
    StftChannel channels[2];
    DisplayAnalyser inputDisplay, outputDisplay;
    float dryDelay[2][fftSize] = {};
    int dryIndex = 0;
    Smoother gain, wetFraction;
    int mode = 0;
};
} // namespace

// All three modes are checked at 44.1 kHz with random block sizes. Auto sensitivity is on only in
// mode 2, so both settings are covered.
TEST (AudioPath, MatchesASampleBySampleReferenceExactly)
{
    const int n = 20000;
    const ProcessorRig::Signals in{noise (n, 21), noise (n, 22), noise (n, 23, 0.9f), noise (n, 24, 0.4f)};

    for (const float mode : {0.0f, 1.0f, 2.0f})
    {
        ProcessorRig rig (true);
        rig.set (ParamIDs::sensitivity, -62.0f);
        rig.set (ParamIDs::depth, 30.0f);
        rig.set (ParamIDs::attack, 2.0f);
        rig.set (ParamIDs::autoRelease, 1.0f);
        rig.set (ParamIDs::autoSensitivity, mode == 2.0f ? 1.0f : 0.0f);
        rig.set (ParamIDs::activeRangeLow, 150.0f);
        rig.set (ParamIDs::activeRangeHigh, 9000.0f);
        rig.set (ParamIDs::mix, 70.0f);
        rig.set (ParamIDs::outputGainDb, -3.0f);
        rig.set (ParamIDs::stereoSidechainMode, mode);
        rig.prepare (44100.0, 4096);

        auto reference = std::make_unique<SampleBySampleReference>();
        reference->prepare (44100.0, *rig.processor);

        std::mt19937 rng (31);
        std::uniform_int_distribution<int> sizes (1, 1500);
        const auto out = rig.run (in, [&] { return sizes (rng); });
        const auto expected = reference->run (in);

        EXPECT_EQ (out.first, expected.first) << "mode " << mode;
        EXPECT_EQ (out.second, expected.second) << "mode " << mode;

        auto& p = *rig.processor;
        // Beyond the audio, the threshold, every bin's reduction and every display magnitude must
        // also match exactly.
        EXPECT_EQ (p.duckerState.currentThresholdDb.load(), reference->ducker.currentThresholdDb.load());
        for (int k = 0; k < numBins; ++k)
            ASSERT_EQ (p.duckerState.displayGainReductionDb[k].load(),
                       reference->ducker.displayGainReductionDb[k].load())
                << k;
        for (int k = 0; k < displayNumBins; ++k)
        {
            ASSERT_EQ (p.inputAnalyser.magnitudes[k].load(), reference->inputDisplay.magnitudes[k].load()) << k;
            ASSERT_EQ (p.outputAnalyser.magnitudes[k].load(), reference->outputDisplay.magnitudes[k].load()) << k;
        }
    }
}

// After prepareToPlay, each smoother must sit on the value setNonDefaults gave it rather than
// ramping toward it. For example, -3.2 dB of output gain is 10^(-0.16) ≈ 0.692.
TEST (AudioPath, SmoothedValuesStartAtTheirParametersAfterPrepare)
{
    TarnvikOrvaneProcessor p;
    setNonDefaults (p);
    p.prepareToPlay (96000.0, 512);

    const auto& d = p.duckerState;
    const std::pair<const juce::SmoothedValue<float>*, float> starts[] = {
        {&p.outputGainSmoothed, std::pow (10.0f, -3.2f * 0.05f)},
        {&p.mixSmoothed, 0.637f},
        {&d.sensitivitySmoothed, -33.3f},
        {&d.depthSmoothed, 7.5f},
        {&d.attackSmoothed, 12.4f},
        {&d.releaseSmoothed, 432.0f},
        {&d.rangeLowSmoothed, 150.0f},
        {&d.rangeHighSmoothed, 7000.0f},
    };
    for (const auto& [smoother, value] : starts)
    {
        EXPECT_FALSE (smoother->isSmoothing()) << value;
        EXPECT_NEAR (smoother->getCurrentValue(), value, 1.0e-4f);
    }
}

TEST (AudioPath, ValuesGlideWhenTheirParametersChange)
{
    ProcessorRig rig (false);
    rig.set (ParamIDs::sensitivity, -30.0f);
    rig.set (ParamIDs::outputGainDb, 6.0f);
    rig.set (ParamIDs::mix, 0.0f);
    rig.prepare();
    auto& p = *rig.processor;

    // A constant input through the dry path alone shows the gain; the parameters change at a frame.
    const int n = 6000, change = 8 * hopSize;
    const std::vector<float> ones ((size_t) n, 1.0f);
    std::vector<float> thresholds;
    // Blocks are one hop long, and the callback records the published threshold once per block, so
    // thresholds has one entry per frame.
    const auto out = rig.run (
        {ones, ones, {}, {}}, [] { return hopSize; },
        [&] (int start)
        {
            if (start == change)
            {
                rig.set (ParamIDs::outputGainDb, 0.0f);
                rig.set (ParamIDs::sensitivity, -50.0f);
            }
            thresholds.push_back (p.duckerState.currentThresholdDb.load());
        });

    const float startGain = std::pow (10.0f, 0.3f);
    // Before the change, every output after the delay equals 10^0.3 exactly.
    for (int t = fftSize; t < change; ++t)
        ASSERT_EQ (out.first[(size_t) t], startGain) << t;
    // After the change, the gain ramps linearly over 1440 samples; at t = 700 this gives 1.995 +
    // (1 - 1.995) × 701 / 1440 ≈ 1.511.
    for (const int t : {100, 700, 1439, 2000})
        EXPECT_NEAR (out.first[(size_t) (change + t)],
                     startGain + (1.0f - startGain) * (float) std::min (t + 1, 1440) / 1440.0f, 1.0e-4f)
            << t;

    // The first frame already uses the parameter's threshold; after the change, 256 of the 1440
    // ramp steps per frame, then the target.
    for (int frame = 1; frame <= 8; ++frame)
        EXPECT_EQ (thresholds[(size_t) frame], -30.0f) << frame;
    // Each frame moves the threshold 256/1440 of the 20 dB step, so frame 1 is about -33.56 dB.
    // Five frames cover 1280 steps; the sixth passes 1440, so entry 14 holds the target.
    for (int frame = 1; frame <= 5; ++frame)
        EXPECT_NEAR (thresholds[(size_t) (8 + frame)], -30.0f - 20.0f * 256.0f * (float) frame / 1440.0f, 1.0e-3f)
            << frame;
    EXPECT_EQ (thresholds[14], -50.0f);
}

TEST (AudioPath, MetersCoverTheLastBlock)
{
    ProcessorRig rig (true);
    rig.prepare();
    auto& p = *rig.processor;

    const int n = 512;
    const std::vector<float> a ((size_t) n, 0.5f), b ((size_t) n, -0.25f), l ((size_t) n, 0.8f), r ((size_t) n, 0.2f);
    rig.run ({a, b, l, r}, n);

    // The input meter is the RMS over both channels: √((0.25 + 0.0625) / 2) ≈ 0.395.
    EXPECT_NEAR (p.inputRms.load(), std::sqrt ((0.25f + 0.0625f) / 2.0f), 1.0e-6f);
    EXPECT_NEAR (p.sidechainRms.load(), std::sqrt ((0.64f + 0.04f) / 2.0f), 1.0e-6f);
    // The side level is (0.8 - 0.2) / 2 = 0.3.
    EXPECT_NEAR (p.sidechainSideRms.load(), 0.3f, 1.0e-6f);
    EXPECT_TRUE (p.sidechainConnected.load());
    // A block of 512 samples holds two hops, so two frames are counted.
    EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), 2);

    // An empty block leaves the meters alone; prepareToPlay clears all but the side level.
    juce::AudioBuffer<float> empty (4, 0);
    juce::MidiBuffer midi;
    // A block of zero length must not change any meter or frame count.
    p.processBlock (empty, midi);
    EXPECT_NEAR (p.inputRms.load(), std::sqrt ((0.25f + 0.0625f) / 2.0f), 1.0e-6f);
    EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), 2);

    // prepareToPlay clears the input and key meters but keeps the side level at 0.3.
    p.prepareToPlay (rate, 512);
    EXPECT_EQ (p.inputRms.load(), 0.0f);
    EXPECT_EQ (p.sidechainRms.load(), 0.0f);
    EXPECT_FALSE (p.sidechainConnected.load());
    EXPECT_NEAR (p.sidechainSideRms.load(), 0.3f, 1.0e-6f);
}

TEST (AudioPath, DisplaysSeeTheMeanOfTheChannels)
{
    ProcessorRig rig (false);
    rig.set (ParamIDs::outputGainDb, -6.0f);
    rig.prepare();
    const int n = 8192;
    const std::vector<float> l ((size_t) n, 0.75f), r ((size_t) n, 0.25f);
    rig.run ({l, r, {}, {}}, 1024);

    auto& p = *rig.processor;
    // The mean input is 0.5 throughout; the output has been 0.5 × gain for the last 4096 samples.
    EXPECT_NEAR (p.inputAnalyser.magnitudes[0].load(), 0.5f * 4096.0f, 0.05f);
    EXPECT_NEAR (p.outputAnalyser.magnitudes[0].load(), 0.5f * std::pow (10.0f, -0.3f) * 4096.0f, 0.5f);
}

// A fresh processor already publishes zero frames, 48 kHz, a -50 dB threshold and silent displays.
// A later prepareToPlay with rate 0 falls back to 48 kHz.
TEST (AudioPath, NewProcessorPublishesTheEngineStartValues)
{
    TarnvikOrvaneProcessor p;
    EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), 0);
    EXPECT_EQ (p.sidechainAnalyser.sampleRate.load(), 48000.0);
    EXPECT_EQ (p.duckerState.currentThresholdDb.load(), -50.0f);
    for (const auto& gr : p.duckerState.displayGainReductionDb)
        ASSERT_EQ (gr.load(), 0.0f);
    for (const auto* analyser : {&p.inputAnalyser, &p.outputAnalyser})
        for (const auto& m : analyser->magnitudes)
            ASSERT_EQ (m.load(), 0.0f);

    p.prepareToPlay (96000.0, 64);
    EXPECT_EQ (p.sidechainAnalyser.sampleRate.load(), 96000.0);
    p.prepareToPlay (0.0, 64);
    EXPECT_EQ (p.sidechainAnalyser.sampleRate.load(), 48000.0);
}

// With no rate from the host, the gain applies unramped from the first delayed sample, and the
// ducker falls back to 48 kHz.
TEST (AudioPath, NoRampWhenTheHostGivesNoSampleRate)
{
    ProcessorRig rig (false);
    rig.set (ParamIDs::outputGainDb, -6.0f);
    rig.prepare (0.0);
    const int n = 3000;
    const ProcessorRig::Signals in{noise (n, 12), noise (n, 13), {}, {}};
    const auto out = rig.run (in, 100);
    expectDelayedBy (out.first, in.mainL, std::pow (10.0f, -0.3f), (size_t) fftSize);
    EXPECT_EQ (rig.processor->duckerState.sampleRate, 48000.0);
}

TEST (AudioPath, ResetForgetsEverythingHeard)
{
    ProcessorRig rig (true);
    rig.prepare();
    auto& p = *rig.processor;
    const int n = 9000;
    rig.run ({noise (n, 31), noise (n, 32), noise (n, 33, 1.0f), noise (n, 34, 1.0f)}, 500);
    ASSERT_GT (p.inputRms.load(), 0.0f);

    // reset must clear meters, frame count and envelopes, set every bin gain back to 1, and zero
    // the published reductions.
    p.reset();

    EXPECT_EQ (p.inputRms.load(), 0.0f);
    EXPECT_EQ (p.sidechainRms.load(), 0.0f);
    EXPECT_EQ (p.sidechainSideRms.load(), 0.0f);
    EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), 0);
    for (int k = 0; k < numBins; ++k)
    {
        ASSERT_EQ (p.duckerState.envelope[k], 0.0f) << k;
        ASSERT_EQ (p.duckerState.binGain[k], 1.0f) << k;
        ASSERT_EQ (p.duckerState.displayGainReductionDb[k].load(), 0.0f) << k;
    }

    // Silence from here on: every output sample, and every display frame, is silent from the start.
    const std::vector<float> silence ((size_t) displayFftSize, 0.0f);
    const auto out = rig.run ({silence, silence, silence, silence}, 333);
    for (size_t t = 0; t < silence.size(); ++t)
        ASSERT_EQ (out.first[t], 0.0f) << t;
    for (const auto* analyser : {&p.inputAnalyser, &p.outputAnalyser})
        for (const auto& m : analyser->magnitudes)
            ASSERT_EQ (m.load(), 0.0f);
}
