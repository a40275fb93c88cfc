#include "HostFixture.h"
#include "support/Signals.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cmath>
#include <functional>

// What a DAW does around the audio: the bypass button (the wrapper's bypass parameter), the
// transport's stop and start, and starting playback after a prepare.
using namespace host;

namespace
{
constexpr int latency = 1024;

juce::AudioProcessorParameter& bypassOf (juce::AudioPluginInstance& plugin)
{
    auto* bypass = plugin.getBypassParameter();
    EXPECT_NE (bypass, nullptr);
    return *bypass;
}

void setBypass (juce::AudioPluginInstance& plugin, bool on)
{
    bypassOf (plugin).setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void setTyped (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* p = parameterNamed (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (p->getValueForText (text));
}

// A transport stop and start as DAWs send them, straight to the component's audio processor
// interface: the hosting class's own reset() would also deactivate and reactivate the component,
// which prepares it afresh.
bool stopAndStartTransport (juce::AudioPluginInstance& plugin)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);

    auto* component = visitor.component;
    if (component == nullptr)
        return false;

    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    if (component->queryInterface (INLINE_UID_OF (Steinberg::Vst::IAudioProcessor),
                                   reinterpret_cast<void**> (&audioProcessor))
            != Steinberg::kResultOk
        || audioProcessor == nullptr)
        return false;

    const bool ok = audioProcessor->setProcessing (false) == Steinberg::kResultOk
                    && audioProcessor->setProcessing (true) == Steinberg::kResultOk;
    audioProcessor->release();
    return ok;
}

// Streams the main signal (the same on both channels) and, when the sidechain is enabled, the
// key, in blocks of the given size with a shorter last block; returns the left output.
std::vector<float> stream (juce::AudioPluginInstance& plugin, const std::vector<float>& main,
                           const std::vector<float>& key, int blockSize,
                           const std::function<void (int)>& beforeBlock = {})
{
    const int n = (int) main.size();
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const bool keyed = plugin.getBus (true, 1) != nullptr && plugin.getBus (true, 1)->isEnabled();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out ((size_t) n);

    for (int start = 0; start < n; start += blockSize)
    {
        const int size = juce::jmin (blockSize, n - start);
        if (beforeBlock)
            beforeBlock (start);

        buffer.setSize (channels, size, false, false, true);
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, main.data() + start, size);
        if (keyed && ! key.empty())
            for (int c = 2; c < juce::jmin (channels, 4); ++c)
                buffer.copyFrom (c, 0, key.data() + start, size);

        plugin.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + size, out.begin() + start);
    }
    return out;
}

std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

float largestStep (const std::vector<float>& v, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = from + 1; i < to; ++i)
        largest = std::max (largest, std::abs (v[i] - v[i - 1]));
    return largest;
}

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

TEST (HostBypass, OutputIsTheInputDelayedByTheLatencyAtEveryRateAndBlockSize)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        for (const int blockSize : {1, 37, 441, 512, 1500})
        {
            auto plugin = createInstance (rate, blockSize);
            ASSERT_NE (plugin, nullptr);
            ASSERT_TRUE (bypassOf (*plugin).isBoolean() || bypassOf (*plugin).getNumSteps() == 2);
            ASSERT_TRUE (enableStereoSidechain (*plugin));
            plugin->prepareToPlay (rate, blockSize);
            setBypass (*plugin, true);

            // Noise with an impulse in it, and a loud key that would duck it if the plug-in processed.
            const int n = 6000;
            auto in = signals::noise (n, 5, 0.3f);
            in[1777] = 1.0f;
            const auto key = signals::noise (n, 6, 1.0f);
            const auto out = stream (*plugin, in, key, blockSize);

            for (int t = 0; t < n; ++t)
                ASSERT_EQ (out[(size_t) t], t < latency ? 0.0f : in[(size_t) (t - latency)])
                    << rate << " Hz, blocks of " << blockSize << ", sample " << t;
        }
    }
}

TEST (HostBypass, SwitchingWhileDuckingIsClickFreeAndUnBypassPlaysNoStaleAudio)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        const int blockSize = 441;
        auto plugin = createInstance (rate, blockSize);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (enableStereoSidechain (*plugin));
        plugin->prepareToPlay (rate, blockSize);

        // A 1 kHz tone ducked by the default 24 dB under a key at the same frequency; the bypass
        // goes on at 1 s and off at 1.5 s, at block boundaries as the host sends it.
        const int n = (int) (2.0 * rate);
        const auto tone = signals::sine (n, 1000.0, 0.5f, rate);
        const auto key = signals::sine (n, 1000.0, 1.0f, rate);
        const int bypassOn = (int) rate / blockSize * blockSize,
                  bypassOff = bypassOn + (int) (0.5 * rate) / blockSize * blockSize;
        const auto out = stream (*plugin, tone, key, blockSize,
                                 [&] (int start)
                                 {
                                     if (start == bypassOn || start == bypassOff)
                                         setBypass (*plugin, start == bypassOn);
                                 });

        const auto window = (size_t) (0.1 * rate);
        const auto rms = [&] (size_t end) { return signals::rmsOf (out, end - window, end); };
        EXPECT_NEAR (decibels (rms ((size_t) bypassOn) / (0.5 / std::sqrt (2.0))), -24.0, 1.5) << rate << ": ducked";
        EXPECT_NEAR (decibels (rms ((size_t) bypassOff) / (0.5 / std::sqrt (2.0))), 0.0, 0.01) << rate << ": bypassed";
        EXPECT_NEAR (decibels (rms ((size_t) n) / (0.5 / std::sqrt (2.0))), -24.0, 1.5) << rate << ": ducked again";

        // Bypassed, once the fade is over, the output is the input of one latency ago.
        for (int t = bypassOn + (int) (0.011 * rate); t < bypassOff; ++t)
            ASSERT_EQ (out[(size_t) t], tone[(size_t) (t - latency)]) << rate << " Hz, sample " << t;

        const float toneStep = largestStep (tone, 0, (size_t) rate);
        const float outputStep = largestStep (out, (size_t) (rate / 2), (size_t) n);
        EXPECT_LE (outputStep, 1.5f * toneStep) << rate << " Hz";
    }

    // The main input falls silent while bypassed; switching back plays nothing of what came before.
    const double rate = 48000.0;
    auto plugin = createInstance (rate, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (enableStereoSidechain (*plugin));
    plugin->prepareToPlay (rate, 512);
    const int second = (int) rate;
    const auto in = concat ({signals::noise (second, 8, 0.8f), std::vector<float> ((size_t) second, 0.0f),
                             std::vector<float> ((size_t) second, 0.0f)});
    const auto key = signals::noise (3 * second, 9, 1.0f);
    const int bypassOn = 512 * 40, bypassOff = second + 512 * 10;
    const auto out = stream (*plugin, in, key, 512,
                             [&] (int start)
                             {
                                 if (start == bypassOn || start == bypassOff)
                                     setBypass (*plugin, start == bypassOn);
                             });
    ASSERT_GT (signals::rmsOf (out, (size_t) bypassOn - 2048, (size_t) bypassOn), 0.01);
    for (int t = second + latency; t < 3 * second; ++t)
        ASSERT_EQ (out[(size_t) t], 0.0f) << "sample " << t;
}

TEST (HostTransport, StopAndStartClearsTheAudioHistory)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        for (const bool bypassed : {false, true})
        {
            auto plugin = createInstance (rate, 256);
            ASSERT_NE (plugin, nullptr);
            ASSERT_TRUE (enableStereoSidechain (*plugin));
            plugin->prepareToPlay (rate, 256);
            setBypass (*plugin, bypassed);

            // Loud noise, ducked by a noise key, until the transport stops mid-stream.
            const int n = 20000;
            stream (*plugin, signals::noise (n, 11, 0.9f), signals::noise (n, 12, 1.0f), 256);
            ASSERT_TRUE (stopAndStartTransport (*plugin));

            // Then silence with an impulse: exact silence from the first sample, and the impulse
            // exactly one latency later (the transforms leave rounding noise around it).
            const int at = 3000;
            std::vector<float> in ((size_t) n, 0.0f);
            in[(size_t) at] = 1.0f;
            const auto out = stream (*plugin, in, std::vector<float> ((size_t) n, 0.0f), 256);

            for (int t = 0; t <= at; ++t)
                ASSERT_EQ (out[(size_t) t], 0.0f) << rate << " Hz, sample " << t << (bypassed ? ", bypassed" : "");
            for (int t = at + 1; t < n; ++t)
                ASSERT_NEAR (out[(size_t) t], t == at + latency ? 1.0f : 0.0f, 1.0e-4f) << rate << " Hz, sample " << t;
        }
    }
}

TEST (HostTransport, FirstOutputAfterPrepareHasTheSettingsLevel)
{
    struct Case
    {
        const char* what;
        const char* parameter;
        const char* typed;
        bool key;
        double expectedDb;
    };
    const Case cases[] = {
        {"output gain", "Output Gain", "-24 dB", false, -24.0},
        {"mix", "Mix", "0 %", true, 0.0},
        {"depth", "Depth", "0 dB", true, 0.0},
        {"active range", "Active Range Low", "5 kHz", true, 0.0},
    };

    for (const double rate : {48000.0, 96000.0})
    {
        for (const auto& c : cases)
        {
            auto plugin = createInstance (rate, 512);
            ASSERT_NE (plugin, nullptr);
            ASSERT_TRUE (enableStereoSidechain (*plugin));
            setTyped (*plugin, c.parameter, c.typed);
            plugin->prepareToPlay (rate, 512);

            // A steady 1 kHz tone from the start, and for the keyed cases a loud key at the same
            // frequency from the start too.
            const int n = (int) (0.2 * rate);
            const auto tone = signals::sine (n, 1000.0, 0.5f, rate);
            const auto key = c.key ? signals::sine (n, 1000.0, 1.0f, rate) : std::vector<float> ((size_t) n, 0.0f);
            const auto out = stream (*plugin, tone, key, 512);

            // The level of every period of the first 50 ms after the latency.
            const auto period = (size_t) (rate / 1000.0);
            const double toneRms = 0.5 / std::sqrt (2.0);
            double worst = 0.0;
            for (auto from = (size_t) latency; from + period <= (size_t) latency + (size_t) (0.05 * rate);
                 from += period)
                worst = std::max (
                    worst, std::abs (decibels (signals::rmsOf (out, from, from + period) / toneRms) - c.expectedDb));
            EXPECT_LE (worst, 0.5) << c.what << " at " << rate << " Hz";
        }
    }
}

TEST (HostTransport, StopAndStartRendersAsAFreshStartWithAutoSensitivity)
{
    // A passage of quiet key bursts under a steady main signal: the auto threshold follows the key's
    // long-term level, so whatever played before a stop must not change how it renders after one.
    const double rate = 48000.0;
    const int blockSize = 512;
    const int second = (int) rate;
    const auto main = signals::noise (6 * second, 21, 0.5f);
    auto key = signals::noise (6 * second, 22, 0.02f);
    for (int t = 0; t < 6 * second; ++t)
        if (t % (second / 2) >= (int) (0.12 * rate))
            key[(size_t) t] = 0.0f;

    const auto prepared = [&]
    {
        auto plugin = createInstance (rate, blockSize);
        EXPECT_NE (plugin, nullptr);
        if (plugin == nullptr || ! enableStereoSidechain (*plugin))
            return std::unique_ptr<juce::AudioPluginInstance>();
        setTyped (*plugin, "Auto Sensitivity", "On");
        plugin->prepareToPlay (rate, blockSize);
        return plugin;
    };

    auto fresh = prepared();
    auto stopped = prepared();
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (stopped, nullptr);

    // Ten seconds of a loud key first, then the transport stops and starts again.
    stream (*stopped, signals::noise (10 * second, 23, 0.3f), signals::noise (10 * second, 24, 1.0f), blockSize);
    ASSERT_TRUE (stopAndStartTransport (*stopped));

    const auto expected = stream (*fresh, main, key, blockSize);
    const auto after = stream (*stopped, main, key, blockSize);

    float largest = 0.0f;
    for (size_t t = 0; t < expected.size(); ++t)
        largest = std::max (largest, std::abs (after[t] - expected[t]));
    EXPECT_EQ (largest, 0.0f) << "largest difference from a fresh start";
    EXPECT_GT (signals::rmsOf (expected, 0, expected.size()), 0.1) << "the passage plays";
}
