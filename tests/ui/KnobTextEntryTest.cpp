/*
 * Checks that typing into a knob's text box sets the attached parameter and that the box then
 * shows the parameter's own text. The fixture builds a processor and its editor, finds a knob's
 * Label child, opens its text editor, sends each character and Return as key presses, then pumps
 * messages. The knobs table pairs each knob index with its parameter's ID and name: one test looks
 * up typedtexts::cases by name under two locales, the other sweeps each parameter over 101 values
 * and types the shown text back.
 */
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "support/ScopedNumericLocale.h"
#include "support/TypedTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <iterator>
#include <memory>

using namespace uitest;

namespace
{
// Typing into a knob's text box as a user does: open its editor, type each key, press Return.
struct KnobTextFixture : ::testing::Test
{
    TarnvikOrvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor{processor.createEditorIfNeeded()};

    // The editor is released in the destructor body, so it is gone before the processor it was
    // created from is destroyed.
    ~KnobTextFixture() override { editor.reset(); }

    // Returns the slider's first Label child, or nullptr when it has none, as a knob without a
    // text box would.
    static juce::Label* textBoxOf (juce::Slider& k)
    {
        for (auto* c : k.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return label;
        return nullptr;
    }

    juce::String shown (int k) { return textBoxOf (knob (*editor, k))->getText(); }

    // Returns false when the box would not open its editor.
    bool type (int k, const juce::String& text)
    {
        auto* box = textBoxOf (knob (*editor, k));
        if (box == nullptr)
            return false;

        box->showEditor();
        auto* field = box->getCurrentTextEditor();
        if (field == nullptr)
            return false;

        // Selecting everything first makes the typed keys replace the current text instead of
        // being inserted into it.
        field->selectAll();
        for (auto c : text)
            field->keyPressed (juce::KeyPress (0, juce::ModifierKeys(), c));
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages();
        // True only when Return closed the text editor, i.e. the label accepted the entry and left
        // editing.
        return box->getCurrentTextEditor() == nullptr;
    }

    juce::AudioProcessorParameter* parameterNamed (const juce::String& name)
    {
        // Matches by the name truncated to at most 100 characters, which is how the typed cases
        // name their parameters.
        for (auto* p : processor.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }
};

// The knobs that have a text box, with the parameter each is attached to.
const struct
{
    int knob;
    // Held by reference, so the referred strings must outlive this table.
    const juce::String& id;
    const juce::String& name;
} knobs[] = {
    {sensitivity, ParamIDs::sensitivity, ParamNames::sensitivity},
    {depth, ParamIDs::depth, ParamNames::depth},
    {attack, ParamIDs::attack, ParamNames::attack},
    {release, ParamIDs::release, ParamNames::release},
    {rangeLow, ParamIDs::activeRangeLow, ParamNames::activeRangeLow},
    {rangeHigh, ParamIDs::activeRangeHigh, ParamNames::activeRangeHigh},
    {mix, ParamIDs::mix, ParamNames::mix},
    {output, ParamIDs::outputGainDb, ParamNames::outputGainDb},
};
} // namespace

TEST_F (KnobTextFixture, TypedTextsSetTheParameterAndShowInItsFormat)
{
    // Which characters count as spaces differs between "C" and a UTF-8 locale, and a host may set
    // either.
    for (const auto* name : {"C", "de_DE.UTF-8"})
    {
        // GTEST_SKIP ends the whole test, so a missing locale also skips any locale after it in
        // the list.
        ScopedLocale locale (LC_ALL, name);
        if (! locale.active)
            GTEST_SKIP() << name << " is not installed (scripts/setup.sh generates it)";

        int typedIntoKnobs = 0;
        for (const auto& c : typedtexts::cases)
        {
            const auto found = std::find_if (std::begin (knobs), std::end (knobs),
                                             [&] (const auto& entry) { return entry.name == c.parameter; });
            if (found == std::end (knobs))
                continue; // the toggles and the mode have no text box
            const int k = found->knob;

            auto* parameter = parameterNamed (c.parameter);
            ASSERT_NE (parameter, nullptr) << c.parameter;
            // Starts each case from a known value and asserts the box shows it, so the later
            // checks measure only the effect of the typing.
            parameter->setValueNotifyingHost (parameter->getValueForText (c.before));
            pumpMessages();
            ASSERT_EQ (shown (k), juce::String (c.before)) << c.parameter;

            ASSERT_TRUE (type (k, juce::String::fromUTF8 (c.typed))) << c.typed;
            EXPECT_EQ (shown (k), juce::String (c.shown)) << name << ", " << c.parameter << ": " << c.typed;
            EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (c.shown))
                << name << ", " << c.parameter << ": " << c.typed;
            ++typedIntoKnobs;
        }
        // Guards against every case missing the table, e.g. after a parameter is renamed, which
        // would pass without typing anything.
        EXPECT_GT (typedIntoKnobs, 0);
    }
}

TEST_F (KnobTextFixture, EveryShownTextTypedBackShowsAgain)
{
    for (const auto& [k, id, name] : knobs)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // Normalised values 0.00 to 1.00 in steps of 0.01 (i = 37 gives 0.37); each shown text,
        // typed back, must come back unchanged.
        for (int i = 0; i <= 100; ++i)
        {
            parameter->setValueNotifyingHost ((float) i / 100.0f);
            const auto before = shown (k);
            ASSERT_TRUE (type (k, before)) << id;
            ASSERT_EQ (shown (k), before) << id << " at " << i;
        }
    }
}
