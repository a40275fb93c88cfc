#include "HostFixture.h"
#include "support/ScopedNumericLocale.h"
#include "support/TypedTexts.h"

#include <clocale>
#include <string>

// The texts a host shows for the parameters and the texts a user types into its parameter fields,
// through the edit controller of the built bundle.
using namespace host;

namespace
{
void expectTypedTextsShowAs (juce::AudioPluginInstance& plugin)
{
    for (const auto& c : typedtexts::cases)
    {
        auto* p = parameterNamed (plugin, c.parameter);
        ASSERT_NE (p, nullptr) << c.parameter;
        p->setValueNotifyingHost (p->getValueForText (c.before));
        ASSERT_EQ (p->getCurrentValueAsText(), juce::String (c.before)) << c.parameter;

        EXPECT_EQ (p->getText (p->getValueForText (juce::String::fromUTF8 (c.typed)), 100), juce::String (c.shown))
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

    // In "C" the C library counts neither a thin nor a no-break space as a space.
    ScopedLocale plain (LC_ALL, "C");
    expectTypedTextsShowAs (*plugin);
    expectEveryShownTextReadsBack (*plugin);
}

TEST (HostParameterText, UnderAGermanLocale)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    ScopedLocale german (LC_ALL, "de_DE.UTF-8");
    if (! german.active)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";

    expectTypedTextsShowAs (*plugin);
    expectEveryShownTextReadsBack (*plugin);
}
