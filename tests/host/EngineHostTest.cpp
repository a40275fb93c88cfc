#include "HostFixture.h"
#include "support/Signals.h"

#include <array>
#include <cmath>
#include <random>

using namespace host;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
const double bin64Hz = 64.0 * rate / 1024.0; // 3 kHz, centred on a bin of the engine's 1024-point frame

std::vector<float> sine (int n, double freq, float amplitude) { return signals::sine (n, freq, amplitude, rate); }

using signals::rmsOf;

// The host only sees normalised values; the frequency parameters map 20 Hz..20 kHz with skew 0.25.
void setFrequency (juce::AudioProcessor& plugin, const juce::String& name, float hz)
{
    auto* p = parameterNamed (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (juce::NormalisableRange<float> (20.0f, 20000.0f, 1.0f, 0.25f).convertTo0to1 (hz));
}

// Runs the main signal (on both channels) through a plug-in whose stereo sidechain carries keyLeft
// and keyRight; returns both outputs.
std::array<std::vector<float>, 2> duckBoth (juce::AudioPluginInstance& plugin, const std::vector<float>& main,
                                            const std::vector<float>& keyLeft, const std::vector<float>& keyRight)
{
    const int n = (int) main.size();
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    std::array<std::vector<float>, 2> out{std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
    const std::vector<float>* inputs[] = {&main, &main, &keyLeft, &keyRight};

    for (int start = 0; start + block <= n; start += block)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, inputs[c]->data() + start, block);
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + block, out[(size_t) c].begin() + start);
    }
    return out;
}

// The left output of the main tone under a key on both sidechain channels.
std::vector<float> duck (juce::AudioPluginInstance& plugin, const std::vector<float>& main,
                         const std::vector<float>& key)
{
    return duckBoth (plugin, main, key, key)[0];
}
} // namespace

TEST (HostEngine, LoudKeyDucksTheSameFrequencyByAboutTheDepth)
{
    const int n = 96 * block; // about one second
    const auto mainTone = sine (n, bin64Hz, 0.5f);
    const auto keyTone = sine (n, bin64Hz, 1.0f);
    const size_t from = (size_t) n / 2, to = (size_t) n;

    auto plugin = createInstance (rate, block);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (enableStereoSidechain (*plugin));
    plugin->prepareToPlay (rate, block);
    const auto ducked = duck (*plugin, mainTone, keyTone);
    EXPECT_NEAR (20.0 * std::log10 (rmsOf (ducked, from, to) / rmsOf (mainTone, from, to)), -24.0, 1.5)
        << "default depth 24 dB";

    // A narrow active range far below the tones leaves the main tone as it was, one frame late.
    auto narrow = createInstance (rate, block);
    ASSERT_NE (narrow, nullptr);
    ASSERT_TRUE (enableStereoSidechain (*narrow));
    setFrequency (*narrow, "Active Range Low", 100.0f);
    setFrequency (*narrow, "Active Range High", 200.0f);
    narrow->prepareToPlay (rate, block);
    const auto untouched = duck (*narrow, mainTone, keyTone);
    for (size_t i = from; i < to; ++i)
        ASSERT_NEAR (untouched[i], mainTone[i - 1024], 1.0e-4f) << i;
}

TEST (HostEngine, EachSidechainModeDucksTheKeysFrequencyAndNotItsOctave)
{
    // The main holds a tone at the key's frequency and one an octave above; bin-centred tones over
    // whole periods, so each tone's level can be read apart from the other.
    const int n = 96 * block;
    const double keyHz = 32.0 * rate / 1024.0, octaveHz = 2.0 * keyHz; // 1.5 and 3 kHz
    const auto a = sine (n, keyHz, 0.25f), b = sine (n, octaveHz, 0.25f);
    std::vector<float> main ((size_t) n);
    for (size_t i = 0; i < main.size(); ++i)
        main[i] = a[i] + b[i];
    const auto key = sine (n, keyHz, 1.0f);
    const std::vector<float> silence ((size_t) n, 0.0f);
    const size_t from = (size_t) n - 24576, to = (size_t) n;

    struct Case
    {
        float normalisedMode;
        const char* name;
        bool keyLeft, keyRight;
    };
    const Case cases[] = {{0.0f, "Stereo", true, true},
                          {0.5f, "Max", true, true},
                          {0.5f, "Max", true, false},
                          {0.5f, "Max", false, true},
                          {1.0f, "Side", true, false}};

    for (const auto& c : cases)
    {
        auto plugin = createInstance (rate, block);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (enableStereoSidechain (*plugin));
        auto* mode = parameterNamed (*plugin, "Sidechain Mode");
        ASSERT_NE (mode, nullptr);
        mode->setValueNotifyingHost (c.normalisedMode);
        ASSERT_EQ (mode->getCurrentValueAsText(), c.name);
        plugin->prepareToPlay (rate, block);

        const auto out = duckBoth (*plugin, main, c.keyLeft ? key : silence, c.keyRight ? key : silence);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto levelDb = [&] (double hz)
            { return 20.0 * std::log10 (signals::toneAmplitude (out[ch], from, to, hz, rate) / 0.25); };
            const auto where = juce::String (c.name) + ", key " + (c.keyLeft ? "left " : "")
                               + (c.keyRight ? "right" : "") + ", output " + juce::String ((int) ch + 1);
            EXPECT_NEAR (levelDb (keyHz), -24.0, 3.0) << where;
            EXPECT_NEAR (levelDb (octaveHz), 0.0, 0.1) << where;
        }
    }
}

TEST (HostEngine, RandomAutomationEvery32SamplesStaysFiniteAndNormal)
{
    auto plugin = createInstance (rate, 32);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (enableStereoSidechain (*plugin));
    plugin->prepareToPlay (rate, 32);

    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (4, 32);
    juce::MidiBuffer midi;
    auto& params = plugin->getParameters();

    // Two seconds: loud and quiet stretches of key and main, with silences that let every
    // envelope, accumulator and smoother decay towards zero.
    const int blocks = (int) (2.0 * rate / 32);
    long bad = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto* p : params)
            if (! p->getName (100).containsIgnoreCase ("bypass"))
                p->setValueNotifyingHost (unit (rng));

        const int phase = (b / 200) % 4;
        const float mainLevel = phase == 3 ? 0.0f : (phase == 1 ? 1.0e-3f : 0.8f);
        const float keyLevel = phase >= 2 ? 0.0f : 4.0f;
        for (int i = 0; i < 32; ++i)
        {
            buffer.setSample (0, i, mainLevel * noise (rng));
            buffer.setSample (1, i, mainLevel * noise (rng));
            buffer.setSample (2, i, keyLevel * noise (rng));
            buffer.setSample (3, i, keyLevel * noise (rng));
        }

        plugin->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 32; ++i)
            {
                const float y = buffer.getSample (c, i);
                if (! std::isfinite (y) || std::fpclassify (y) == FP_SUBNORMAL)
                    ++bad;
            }
    }
    EXPECT_EQ (bad, 0);
}
