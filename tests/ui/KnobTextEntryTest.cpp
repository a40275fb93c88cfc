#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "support/TypedTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    ~KnobTextFixture() override { editor.reset(); }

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

        field->selectAll();
        for (auto c : text)
            field->keyPressed (juce::KeyPress (0, juce::ModifierKeys(), c));
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages();
        return box->getCurrentTextEditor() == nullptr;
    }

    juce::AudioProcessorParameter* parameterNamed (const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }
};

} // namespace

TEST_F (KnobTextFixture, TypedTextsSetTheParameterAndShowInItsFormat)
{
    const std::pair<int, const juce::String&> knobOfParameter[] = {
        {sensitivity, ParamNames::sensitivity},
        {depth, ParamNames::depth},
        {attack, ParamNames::attack},
        {release, ParamNames::release},
        {rangeLow, ParamNames::activeRangeLow},
        {rangeHigh, ParamNames::activeRangeHigh},
        {mix, ParamNames::mix},
        {output, ParamNames::outputGainDb},
    };

    int typedIntoKnobs = 0;
    for (const auto& c : typedtexts::cases)
    {
        const auto found = std::find_if (std::begin (knobOfParameter), std::end (knobOfParameter),
                                         [&] (const auto& entry) { return entry.second == c.parameter; });
        if (found == std::end (knobOfParameter))
            continue; // the toggles and the mode have no text box
        const int k = found->first;

        auto* parameter = parameterNamed (c.parameter);
        ASSERT_NE (parameter, nullptr) << c.parameter;
        parameter->setValueNotifyingHost (parameter->getValueForText (c.before));
        pumpMessages();
        ASSERT_EQ (shown (k), juce::String (c.before)) << c.parameter;

        ASSERT_TRUE (type (k, juce::String::fromUTF8 (c.typed))) << c.typed;
        EXPECT_EQ (shown (k), juce::String (c.shown)) << c.parameter << ": " << c.typed;
        EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (c.shown)) << c.parameter << ": " << c.typed;
        ++typedIntoKnobs;
    }
    EXPECT_GT (typedIntoKnobs, 0);
}

TEST_F (KnobTextFixture, EveryShownTextTypedBackShowsAgain)
{
    const std::pair<int, juce::String> knobParameters[] = {
        {sensitivity, ParamIDs::sensitivity},
        {depth, ParamIDs::depth},
        {attack, ParamIDs::attack},
        {release, ParamIDs::release},
        {rangeLow, ParamIDs::activeRangeLow},
        {rangeHigh, ParamIDs::activeRangeHigh},
        {mix, ParamIDs::mix},
        {output, ParamIDs::outputGainDb},
    };
    for (const auto& [k, id] : knobParameters)
    {
        auto* parameter = processor.apvts.getParameter (id);
        for (int i = 0; i <= 100; ++i)
        {
            parameter->setValueNotifyingHost ((float) i / 100.0f);
            const auto before = shown (k);
            ASSERT_TRUE (type (k, before)) << id;
            ASSERT_EQ (shown (k), before) << id << " at " << i;
        }
    }
}
