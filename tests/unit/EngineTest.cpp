/*
 * Checks the engine's pieces one at a time: the sidechain and display analysers turn pushed
 * samples into magnitude frames once per hop, the spectral ducker state turns one key frame into
 * per-bin envelopes, gain reductions and gains, and the STFT channel applies a gain array to audio
 * with a delay. The ducker is driven straight through processFrame with hand-made magnitude
 * vectors rather than through an analyser, so each expectation can be traced from a known key
 * level. Each test builds and prepares its own objects. The expected numbers assume 48 kHz with a
 * 256-sample hop, which is 187.5 frames per second.
 */
#include "dsp/DisplayAnalyser.h"
#include "dsp/SidechainAnalyser.h"
#include "dsp/SpectralDuckerState.h"
#include "dsp/StftChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The engine's structures are large; tests keep them on the heap like the processor does.
template <typename T> std::unique_ptr<T> make() { return std::make_unique<T>(); }

// One gain of 1 per bin: with these gains the STFT channel should do nothing but delay its input.
std::vector<float> unitGains() { return std::vector<float> (numBins, 1.0f); }

// The parameters' defaults: threshold -50 dBFS, depth 24 dB, attack 5 ms, release 100 ms, full range.
constexpr SpectralDuckerState::StartValues defaults{-50.0f, 24.0f, 5.0f, 100.0f, 20.0f, 20000.0f};

// A ducker at 48 kHz whose envelopes follow the key at once (attack 0.1 ms) and whose other values
// sit on their defaults.
std::unique_ptr<SpectralDuckerState> instantDucker()
{
    auto d = make<SpectralDuckerState>();
    d->prepare (48000.0, defaults);
    // At 0.1 ms the coefficient is exactly 1 (see the 48 kHz case of the first test), so each
    // envelope takes the key's value on the frame it arrives and every test can reason one frame
    // at a time.
    d->attackSmoothed.setCurrentAndTargetValue (0.1f);
    return d;
}
} // namespace

TEST (SmoothingCoefficient, ValuesAtCommonRates)
{
    struct Case
    {
        double sampleRate;
        float timeMs, expected;
    };
    // The expected values fit 1 − exp(−1 / (time in seconds × frame rate)). For example, 5 ms at
    // 187.5 frames/s gives 1 − exp(−1.0667) ≈ 0.6558. For 0.1 ms the exponent is about −53, so the
    // float result is exactly 1.
    const Case cases[] = {
        {48000.0, 5.0f, 0.655846f},   {48000.0, 30.0f, 0.162872f},   {48000.0, 100.0f, 0.051936f},
        {48000.0, 200.0f, 0.026314f}, {48000.0, 5000.0f, 0.001066f}, {48000.0, 0.1f, 1.0f},
        {44100.0, 5.0f, 0.686826f},   {44100.0, 30.0f, 0.175930f},   {44100.0, 200.0f, 0.028608f},
    };

    for (const auto& c : cases)
        EXPECT_NEAR (SpectralDuckerState::smoothingCoefficient (c.timeMs, c.sampleRate / 256.0), c.expected, 1.0e-6)
            << c.timeMs << " ms at " << c.sampleRate;

    // A zero, negative or NaN time and a zero frame rate must all give exactly 1, so the envelope
    // simply follows the key instead of picking up a non-finite coefficient.
    EXPECT_EQ (SpectralDuckerState::smoothingCoefficient (0.0f, 187.5), 1.0f);
    EXPECT_EQ (SpectralDuckerState::smoothingCoefficient (-3.0f, 187.5), 1.0f);
    EXPECT_EQ (SpectralDuckerState::smoothingCoefficient (5.0f, 0.0), 1.0f);
    EXPECT_EQ (SpectralDuckerState::smoothingCoefficient (std::nanf (""), 187.5), 1.0f);
}

TEST (RangeWeights, FullRangeAt48k)
{
    auto d = make<SpectralDuckerState>();
    d->prepare (48000.0, defaults);

    // Bin 0 (DC) gets weight 0 even though the range starts at 20 Hz.
    EXPECT_EQ (d->rangeWeight[0], 0.0f);
    // At 46.875 Hz per bin (48000 / 1024), bins 1 to 380 lie well inside 20 Hz to 20 kHz and get
    // full weight.
    for (int k = 1; k <= 380; ++k)
        ASSERT_EQ (d->rangeWeight[k], 1.0f) << k;
    // 20 kHz falls at 20000 / 46.875 ≈ 426.7 bins, so bin 427 straddles the high edge and gets
    // about half weight. The fall from 1 to 0 is spread over the bins between 380 and 479.
    EXPECT_NEAR (d->rangeWeight[427], 0.495f, 0.005f);
    for (int k = 479; k < numBins; ++k)
        ASSERT_EQ (d->rangeWeight[k], 0.0f) << k;
}

TEST (RangeWeights, HundredHertzToOneKilohertzAt48k)
{
    auto d = make<SpectralDuckerState>();
    d->prepare (48000.0, defaults);
    // Overrides the range set up by prepare; the weights are read directly afterwards, without
    // running a frame.
    d->computeRangeWeights (100.0f, 1000.0f);

    // 100 Hz sits at 2.13 bins and 1000 Hz at 21.33 bins. The listed bins are the taper at each
    // edge; every bin between them is 1 and every bin above them is 0.
    const std::pair<int, float> edges[] = {{0, 0.0f},     {1, 0.0f},     {2, 0.1154f},  {20, 0.8846f},
                                           {21, 0.6062f}, {22, 0.2968f}, {23, 0.0732f}, {24, 0.0f}};
    for (const auto& [bin, weight] : edges)
        EXPECT_NEAR (d->rangeWeight[bin], weight, 1.0e-4) << bin;

    for (int k = 3; k <= 19; ++k)
        EXPECT_EQ (d->rangeWeight[k], 1.0f) << k;
    for (int k = 24; k < numBins; ++k)
        ASSERT_EQ (d->rangeWeight[k], 0.0f) << k;
}

TEST (RangeWeights, HighEdgeStaysAnOctaveAboveTheLowEdge)
{
    auto d = instantDucker();
    // Setting the current and target values together skips the smoothing, so the very first frame
    // already uses 3000 Hz and 4000 Hz.
    d->rangeLowSmoothed.setCurrentAndTargetValue (3000.0f);
    d->rangeHighSmoothed.setCurrentAndTargetValue (4000.0f);
    const std::vector<float> silence (numBins, 0.0f);
    // An all-zero key ducks nothing, but processFrame still updates the range from the smoothed
    // edges.
    d->processFrame (silence.data());

    // 4000 Hz is less than an octave above 3000 Hz, so the high edge is raised to twice the low
    // edge, 6000 Hz.
    EXPECT_EQ (d->lastRangeLow, 3000.0f);
    EXPECT_EQ (d->lastRangeHigh, 6000.0f);
    EXPECT_EQ (d->rangeWeight[96], 1.0f);  // 4500 Hz: inside only because the high edge moved up
    EXPECT_EQ (d->rangeWeight[150], 0.0f); // 7031 Hz

    // An inverted or out-of-band request never yields a negative or empty edge.
    d->computeRangeWeights (30000.0f, 0.0f);
    // Even with low above high and both edges outside 0 Hz to Nyquist, every weight stays in [0,
    // 1].
    for (float w : d->rangeWeight)
        ASSERT_TRUE (w >= 0.0f && w <= 1.0f);
}

TEST (SidechainAnalyser, MagnitudesOfSineAndConstant)
{
    auto a = make<SidechainAnalyser>();
    a->prepare (48000.0);

    // The frequency lies exactly on bin 64, so its energy stays there and bin 70, six bins away,
    // reads under 1.
    const double freq = 64.0 * 48000.0 / fftSize;
    // 2048 samples fill the 1024-sample ring twice, so the last frame holds only sine and no zeros
    // left over from prepare.
    for (int i = 0; i < 2048; ++i)
        a->pushAnalysisSample ((float) std::sin (2.0 * pi * freq * i / 48000.0));

    // frameReady is set when a hop completes; magnitudes are read only after that.
    EXPECT_TRUE (a->frameReady);
    EXPECT_NEAR (a->magnitudes[64], 512.0f, 1.0f);
    EXPECT_LT (a->magnitudes[70], 1.0f);

    // reset empties the ring, so the sine does not mix into the constant pushed next.
    a->reset();
    for (int i = 0; i < fftSize; ++i)
        a->pushAnalysisSample (1.0f);
    // A constant lands in bin 0, and bin 3 stays near zero.
    EXPECT_NEAR (a->magnitudes[0], 1024.0f, 0.01f);
    EXPECT_LT (a->magnitudes[3], 1.0f);
}

TEST (SidechainAnalyser, FramesEveryHopFromReset)
{
    auto a = make<SidechainAnalyser>();
    // A sample rate of 0 is replaced by 48 kHz rather than stored.
    a->prepare (0.0);
    EXPECT_EQ (a->sampleRate.load(), 48000.0);

    for (int i = 1; i <= 1024; ++i)
    {
        a->pushAnalysisSample (0.0f);
        // frameReady must turn true on exactly every 256th push, and frameCount counts completed
        // hops. The flag is cleared here after each check so that each hop is judged on its own.
        EXPECT_EQ (a->frameReady, i % hopSize == 0) << i;
        EXPECT_EQ (a->frameCount.load(), i / hopSize);
        a->frameReady = false;
    }
    for (float m : a->magnitudes)
        ASSERT_EQ (m, 0.0f);

    // The first frame after a reset holds 768 zeros and the 256 keys pushed: a partial view.
    a->reset();
    EXPECT_EQ (a->frameCount.load(), 0);
    for (int i = 0; i < hopSize; ++i)
        a->pushAnalysisSample (1.0f);
    // The partial frame reads well above zero but under half of the 1024 a ring full of ones
    // gives, because three quarters of it are still zeros.
    EXPECT_GT (a->magnitudes[0], 10.0f);
    EXPECT_LT (a->magnitudes[0], 1024.0f * 0.5f);
}

// Frames of digital silence skip the window and the transform; any key in the ring, however small,
// and for exactly as long as it stays in the ring (four frames), is transformed as before.
TEST (SidechainAnalyser, SilentFramesGiveZerosAndAnyKeyInTheRingIsAnalysed)
{
    auto a = make<SidechainAnalyser>();
    a->prepare (48000.0);
    // Negative zeros are pushed as a frame of their own and must also count as silence.
    std::vector<float> zeros (hopSize, 0.0f), negativeZeros (hopSize, -0.0f);

    a->pushAnalysisSamples (zeros.data(), hopSize);
    a->pushAnalysisSamples (negativeZeros.data(), hopSize);
    EXPECT_EQ (a->frameCount.load(), 2);
    for (float m : a->magnitudes)
        ASSERT_EQ (m, 0.0f);

    std::vector<float> oneKey (hopSize, 0.0f);
    // One tiny sample in the third hop. It stays in the ring for four frames, and each of those
    // frames must show a nonzero DC magnitude however small the sample is.
    oneKey[17] = 1.0e-20f;
    a->pushAnalysisSamples (oneKey.data(), hopSize);
    for (int frame = 0; frame < 4; ++frame)
    {
        EXPECT_GT (a->magnitudes[0], 0.0f) << "frame " << frame;
        a->pushAnalysisSamples (zeros.data(), hopSize);
    }
    // Four silent hops later the sample has left the ring and every magnitude is exactly 0 again.
    // The frame count is 2 + 1 + 4 = 7.
    for (float m : a->magnitudes)
        ASSERT_EQ (m, 0.0f);
    EXPECT_EQ (a->frameCount.load(), 7);
}

TEST (DisplayAnalyser, MagnitudesOfSineAndConstant)
{
    auto a = make<DisplayAnalyser>();
    a->reset();

    // One push short of a hop nothing is analysed yet, so every magnitude keeps its reset value of
    // 0.
    for (int i = 0; i < displayHopSize - 1; ++i)
        a->pushAnalysisSample (1.0f);
    for (const auto& m : a->magnitudes)
        ASSERT_EQ (m.load(), 0.0f);

    // Pushing up to displayFftSize ones gives one full frame of a constant, which is read in bin
    // 0.
    for (int i = displayHopSize - 1; i < displayFftSize; ++i)
        a->pushAnalysisSample (1.0f);
    EXPECT_NEAR (a->magnitudes[0].load(), 4096.0f, 0.05f);

    a->reset();
    // A sine centred on bin 256, pushed for two full frames so the ring holds only sine.
    const double freq = 256.0 * 48000.0 / displayFftSize;
    for (int i = 0; i < 2 * displayFftSize; ++i)
        a->pushAnalysisSample ((float) std::sin (2.0 * pi * freq * i / 48000.0));
    EXPECT_NEAR (a->magnitudes[256].load(), 2048.0f, 2.0f);
    EXPECT_LT (a->magnitudes[300].load(), 1.0f);
}

TEST (SpectralDucker, WorkedExampleAt48k)
{
    auto d = instantDucker();

    std::vector<float> key (numBins, 51.2f); // -20 dB re 512: 30 dB over the threshold
    key[100] = 0.512f;                       // -60 dB: under it
    d->processFrame (key.data());

    EXPECT_EQ (d->currentThresholdDb.load(), -50.0f);
    // Bin 50 is 30 dB over the threshold, so the 24 dB depth caps the reduction: the gain is
    // 10^(−24/20) ≈ 0.0631.
    EXPECT_NEAR (d->binGain[50], 0.0631f, 1.0e-4f);
    EXPECT_FLOAT_EQ (d->displayGainReductionDb[50].load(), 24.0f);
    // Being under the threshold means a gain of exactly 1, with no partial reduction.
    EXPECT_EQ (d->binGain[100], 1.0f);
    EXPECT_EQ (d->displayGainReductionDb[100].load(), 0.0f);
    EXPECT_EQ (d->binGain[0], 1.0f) << "the DC bin is never reduced";
    EXPECT_EQ (d->binGain[500], 1.0f) << "outside the active range";
    // Bin 427 straddles the 20 kHz edge, so its displayed reduction is the full 24 dB scaled by
    // its range weight.
    EXPECT_NEAR (d->displayGainReductionDb[427].load(), 24.0f * d->rangeWeight[427], 1.0e-4f);
}

TEST (SpectralDucker, ReductionFollowsTheLevelBetweenThresholdAndDepth)
{
    // Bin by bin against the C library's logarithm and power, over levels that straddle both limits.
    auto d = instantDucker();
    d->sensitivitySmoothed.setCurrentAndTargetValue (-40.0f);
    d->depthSmoothed.setCurrentAndTargetValue (12.0f);

    std::vector<float> key (numBins);
    for (int k = 0; k < numBins; ++k)
        key[k] = 512.0f * std::pow (10.0f, (-45.0f + 20.0f * (float) k / numBins) / 20.0f);
    d->processFrame (key.data());

    // Only bins 1 to 379 are checked: bin 0 is never reduced, and from bin 380 up the range weight
    // starts to fall.
    for (int k = 1; k < 380; ++k)
    {
        // 0.001953125 is 1/512, so the level is in dB relative to a magnitude of 512, floored at
        // −100 dB.
        const float level = std::max (20.0f * std::log10 (key[k] * 0.001953125f), -100.0f);
        // The reduction is 0 at or below the threshold; above it, it is the excess capped at the
        // depth. For example, −35 dB against −40 dB gives 5 dB.
        const float gr = -40.0f >= level ? 0.0f : std::min (level + 40.0f, 12.0f);
        ASSERT_NEAR (d->displayGainReductionDb[k].load(), gr, 1.0e-4f) << k;
        // The gain is 10^(−gr/20). The tolerance is relative because the gains span a wide range.
        const float gain = gr <= 0.0f ? 1.0f : std::pow (10.0f, -gr * 0.05f);
        ASSERT_NEAR (d->binGain[k], gain, gain * 1.0e-5f) << k;
    }

    // A level exactly at the threshold is not reduced; depth 0 reduces nothing.
    auto e = instantDucker();
    e->sensitivitySmoothed.setCurrentAndTargetValue (0.0f);
    // A magnitude of 512 is 0 dB, exactly on the 0 dB threshold set above.
    std::vector<float> atThreshold (numBins, 512.0f);
    e->processFrame (atThreshold.data());
    EXPECT_EQ (e->binGain[10], 1.0f);

    auto f = instantDucker();
    f->depthSmoothed.setCurrentAndTargetValue (0.0f);
    // Far over the threshold in every bin, but with depth 0 the reduction is capped at 0 dB.
    std::vector<float> loud (numBins, 5000.0f);
    f->processFrame (loud.data());
    for (float g : f->binGain)
        ASSERT_EQ (g, 1.0f);
}

TEST (SpectralDucker, AutoReleaseBlendsFromFastToSlow)
{
    auto d = instantDucker();
    d->autoRelease = true;
    // The blend moves from the fast to the slow release coefficient by this step each frame.
    EXPECT_NEAR (d->autoReleaseBlendStep, 0.1066667f, 1.0e-6f);

    // With the instant attack the envelope is 100 at once, and while the key is rising the blend
    // stays at 0 (fast).
    std::vector<float> key (numBins, 100.0f);
    d->processFrame (key.data());
    EXPECT_EQ (d->autoReleaseBlend[10], 0.0f);
    EXPECT_EQ (d->envelope[10], 100.0f);

    // From here the key is silent: each frame the blend advances one step and the envelope decays
    // with a coefficient mixed from the fast and slow ones.
    std::fill (key.begin(), key.end(), 0.0f);
    float expected = 100.0f;
    for (int frame = 1; frame <= 10; ++frame)
    {
        d->processFrame (key.data());
        const float b = std::min (frame * d->autoReleaseBlendStep, 1.0f);
        EXPECT_NEAR (d->autoReleaseBlend[10], b, 1.0e-5f) << frame;
        const float c = (1.0f - d->autoReleaseBlend[10]) * d->autoReleaseFastCoef
                        + d->autoReleaseBlend[10] * d->autoReleaseSlowCoef;
        // One-pole step toward the silent target: env += (0 − env) × c.
        expected = (0.0f - expected) * c + expected;
        EXPECT_FLOAT_EQ (d->envelope[10], expected) << frame;
    }
    EXPECT_EQ (d->autoReleaseBlend[10], 1.0f) << "the tenth step is capped at 1";

    // With auto release off, every bin's blend reads 1 after the next frame.
    d->autoRelease = false;
    d->processFrame (key.data());
    for (float b : d->autoReleaseBlend)
        ASSERT_EQ (b, 1.0f);
}

TEST (SpectralDucker, AutoSensitivityTracksTheMeanKeyLevel)
{
    struct Case
    {
        float meanDb, settledThreshold;
    };
    const Case cases[] = {{-30.0f, -36.0f}, {-10.0f, -20.0f}, {-100.0f, -80.0f}};

    for (const auto& c : cases)
    {
        auto d = instantDucker();
        d->autoSensitivity = true;
        // The key magnitude is meanDb relative to 512; the −100 dB case is fed as exact zeros.
        const float magnitude = c.meanDb <= -100.0f ? 0.0f : 512.0f * std::pow (10.0f, c.meanDb / 20.0f);
        const std::vector<float> key (numBins, magnitude);

        // One time constant (5 s) in: 1 - 1/e of the way from -60 dB.
        const int framesPerTimeConstant = 938;
        for (int i = 0; i < framesPerTimeConstant; ++i)
            d->processFrame (key.data());
        // The tracker starts at −60 dB and approaches the mean exponentially with a 937.5-frame
        // time constant. For −30 dB after 938 frames: −30 + (−30) × e^(−1.0005) ≈ −41.0 dB.
        const double expected = c.meanDb + (-60.0 - c.meanDb) * std::exp (-framesPerTimeConstant / 937.5);
        EXPECT_NEAR (d->levelTrackerDb, expected, 0.05) << c.meanDb;

        for (int i = 0; i < 10 * framesPerTimeConstant; ++i)
            d->processFrame (key.data());
        // After eleven time constants the tracker has settled on the mean. The settled thresholds
        // fit the mean minus 6 dB clamped to −80 to −20 dBFS: −30 gives −36, −10 gives −20 rather
        // than −16, and silence gives −80.
        EXPECT_NEAR (d->currentThresholdDb.load(), c.settledThreshold, 0.01f) << c.meanDb;
    }
}

TEST (SpectralDucker, NonFiniteKeyDoesNotStopDuckingForGood)
{
    for (const bool autoSensitivity : {false, true})
        for (const bool autoRelease : {false, true})
        {
            auto d = instantDucker();
            d->autoSensitivity = autoSensitivity;
            d->autoRelease = autoRelease;

            // Infinite magnitudes in every bin and NaN in bin 10, tried under all four
            // combinations of the two auto modes.
            std::vector<float> key (numBins, std::numeric_limits<float>::infinity());
            key[10] = std::numeric_limits<float>::quiet_NaN();
            for (int frame = 0; frame < 4; ++frame) // as long as a bad key stays in the analyser's ring
                d->processFrame (key.data());

            std::fill (key.begin(), key.end(), 51.2f); // 30 dB over the manual threshold of -50 dBFS
            for (int frame = 0; frame < 3; ++frame)
                d->processFrame (key.data());

            const float thr = d->currentThresholdDb.load();
            // The threshold, whether auto or manual, must stay within −80 to −20 dBFS even after
            // infinite keys have passed through the tracker.
            ASSERT_TRUE (thr >= -80.0f && thr <= -20.0f) << thr;
            for (const int bin : {10, 20, 200})
            {
                EXPECT_TRUE (std::isfinite (d->envelope[bin])) << bin;
                EXPECT_LT (d->binGain[bin], 0.5f)
                    << bin << (autoSensitivity ? " auto sensitivity" : "") << (autoRelease ? " auto release" : "");
            }
        }
}

TEST (SpectralDucker, ResetKeepsTrackerAndCoefficients)
{
    auto d = instantDucker();
    const std::vector<float> key (numBins, 300.0f);
    d->processFrame (key.data());
    // One frame first moves the tracker away from its start, so keeping its value can be told
    // apart from resetting it.
    const float tracker = d->levelTrackerDb, attack = d->attackCoef;

    // reset clears the per-bin state (envelopes, gains and displayed reductions) but keeps the
    // level tracker and the attack coefficient.
    d->reset();
    EXPECT_EQ (d->levelTrackerDb, tracker);
    EXPECT_EQ (d->attackCoef, attack);
    for (int k = 0; k < numBins; ++k)
    {
        ASSERT_EQ (d->envelope[k], 0.0f);
        ASSERT_EQ (d->binGain[k], 1.0f);
        ASSERT_EQ (d->displayGainReductionDb[k].load(), 0.0f);
    }
}

namespace
{
// Runs a prepared channel over the input, either sample by sample or in stretches of random length.
std::vector<float> runChannel (StftChannel& ch, const std::vector<float>& in, const std::vector<float>& gains,
                               bool inStretches, unsigned seed = 1)
{
    std::vector<float> out (in.size());
    // Sample by sample goes through processSample. Otherwise processSamples runs over random
    // stretches of 1 to 700 samples, which cross frame boundaries at arbitrary points.
    if (! inStretches)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = ch.processSample (in[i], gains.data());
        return out;
    }

    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> length (1, 700);
    for (size_t i = 0; i < in.size();)
    {
        // The last stretch is cut to whatever is left of the input.
        const int n = std::min<int> (length (rng), (int) (in.size() - i));
        ch.processSamples (in.data() + i, out.data() + i, n, gains.data());
        i += (size_t) n;
    }
    return out;
}
} // namespace

TEST (StftChannel, UnitGainsDelayByExactlyOneFrame)
{
    // Fixed seeds give the same noise and the same stretch lengths on every run.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> noise (8192);
    for (auto& x : noise)
        x = dist (rng);

    // The impulse at sample 300 must come out alone at 300 + fftSize.
    std::vector<float> impulse (4096, 0.0f);
    impulse[300] = 1.0f;

    for (const bool inStretches : {false, true})
    {
        for (const auto* input : {&noise, &impulse})
        {
            auto ch = make<StftChannel>();
            ch->prepare();
            const auto out = runChannel (*ch, *input, unitGains(), inStretches);

            for (size_t i = 0; i < out.size(); ++i)
            {
                // With unit gains the output must be the input delayed by exactly fftSize samples,
                // with zeros before that; 2e-6 allows nothing beyond float rounding.
                const float expected = i < (size_t) fftSize ? 0.0f : (*input)[i - fftSize];
                ASSERT_NEAR (out[i], expected, 2.0e-6f) << "sample " << i << (inStretches ? " in stretches" : "");
            }
        }
    }
}

TEST (StftChannel, ZeroGainsFadeOutWithinOneFrame)
{
    auto ch = make<StftChannel>();
    ch->prepare();
    const auto ones = unitGains();
    const std::vector<float> zeros (numBins, 0.0f);

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    // 2048 samples with unit gains, then every frame from sample 2304 on (the next frame) is silenced.
    for (int i = 0; i < 2048; ++i)
        ch->processSample (dist (rng), ones.data());

    // Index of the last nonzero output sample, or −1 if there is none.
    float lastNonZero = -1;
    for (int i = 2048; i < 6000; ++i)
        if (ch->processSample (dist (rng), zeros.data()) != 0.0f)
            lastNonZero = (float) i;

    // Output from frames taken with unit gains may still drain out after sample 2048, but all of
    // it must be gone before 2048 + fftSize.
    EXPECT_LT (lastNonZero, 2048 + fftSize);
    EXPECT_GT (lastNonZero, 2048.0f);
}

TEST (StftChannel, StretchesMatchSampleBySampleBitForBit)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> in (6000);
    for (auto& x : in)
        x = dist (rng);
    // Random per-bin gains in [0, 1], so the bit-for-bit check covers real processing and not only
    // the delay.
    std::vector<float> gains (numBins);
    for (auto& g : gains)
        g = 0.5f * (dist (rng) + 1.0f);

    auto a = make<StftChannel>();
    auto b = make<StftChannel>();
    a->prepare();
    b->prepare();
    // Exact vector equality: splitting the input into random stretches (seed 5) must not change a
    // single output bit.
    EXPECT_EQ (runChannel (*a, in, gains, false), runChannel (*b, in, gains, true, 5));
}
