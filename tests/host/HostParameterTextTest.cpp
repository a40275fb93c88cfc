#include "HostFixture.h"
#include "support/ScopedNumericLocale.h"

#include <clocale>
#include <string>

// The texts a host shows for the parameters and the texts a user types into its parameter fields,
// through the edit controller of the built bundle.
using namespace host;

namespace
{
void expectTypedTextsShowAs (juce::AudioPluginInstance& plugin)
{
    struct Typed
    {
        const char* parameter;
        const char* typed;
        const char* shown;
    };
    const Typed cases[] = {
        {"Active Range Low", "2 kHz", "2.0 kHz"},
        {"Active Range Low", "2k", "2.0 kHz"},
        {"Active Range Low", "2 k", "2.0 kHz"},
        {"Active Range Low", "2K", "2.0 kHz"},
        {"Active Range Low", "1.3 kHz", "1.3 kHz"},
        {"Active Range Low", "700 Hz", "700 Hz"},
        {"Active Range Low", "700", "700 Hz"},
        {"Active Range Low", "1 Hz", "20 Hz"},
        {"Active Range High", "20.0 kHz", "20.0 kHz"},
        {"Active Range High", "25k", "20.0 kHz"},
        {"Active Range High", "1,5 kHz", "1.5 kHz"},
        {"Sensitivity", "-33.3 dBFS", "-33.3 dBFS"},
        {"Sensitivity", "-33.3", "-33.3 dBFS"},
        {"Depth", "12 dB", "12.0 dB"},
        {"Depth", "9", "9.0 dB"},
        {"Attack", "0.5 ms", "0.5 ms"},
        {"Release", "250 ms", "250 ms"},
        {"Release", "100", "100 ms"},
        {"Mix", "42 %", "42 %"},
        {"Mix", "42", "42 %"},
        {"Output Gain", "+3.5 dB", "+3.5 dB"},
        {"Output Gain", "-3.5", "-3.5 dB"},
        {"Output Gain", "3,5 dB", "+3.5 dB"},
        {"Auto Sensitivity", "On", "On"},
        {"Auto Release", "Off", "Off"},
        {"Sidechain Mode", "Max", "Max"},
    };

    for (const auto& c : cases)
    {
        auto* p = parameterNamed (plugin, c.parameter);
        ASSERT_NE (p, nullptr) << c.parameter;
        EXPECT_EQ (p->getText (p->getValueForText (c.typed), 100), juce::String (c.shown))
            << c.parameter << ": " << c.typed;
    }
}

// Over a sweep of each parameter's whole range, every text shown, typed back, shows again.
void expectEveryShownTextReadsBack (juce::AudioPluginInstance& plugin)
{
    for (auto* p : plugin.getParameters())
    {
        for (int i = 0; i <= 1000; ++i)
        {
            const auto shown = p->getText ((float) i / 1000.0f, 100);
            ASSERT_EQ (p->getText (p->getValueForText (shown), 100), shown) << p->getName (100) << " at " << i;
        }
    }
}
} // namespace

TEST (HostParameterText, TypedTextsAndEveryShownText)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    expectTypedTextsShowAs (*plugin);
    expectEveryShownTextReadsBack (*plugin);
}

TEST (HostParameterText, UnderAGermanNumericLocale)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    ScopedNumericLocale german ("de_DE.UTF-8");
    if (! german.active)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";

    expectTypedTextsShowAs (*plugin);
    expectEveryShownTextReadsBack (*plugin);
}
