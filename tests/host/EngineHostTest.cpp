#include "HostFixture.h"
#include "support/Signals.h"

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

// Runs the main tone through a plug-in whose stereo sidechain carries the key tone; returns the
// left output.
std::vector<float> duck (juce::AudioPluginInstance& plugin, const std::vector<float>& main,
                         const std::vector<float>& key)
{
    const int n = (int) main.size();
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    std::vector<float> out ((size_t) n);

    for (int start = 0; start + block <= n; start += block)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, (c < 2 ? main : key).data() + start, block);
        plugin.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + block, out.begin() + start);
    }
    return out;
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
