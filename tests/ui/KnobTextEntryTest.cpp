#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"

#include <gtest/gtest.h>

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

    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }
};

} // namespace

TEST_F (KnobTextFixture, TypedTextsSetTheParameterAndShowInItsFormat)
{
    struct Typed
    {
        int knob;
        const char* id;
        const char* typed;
        float value;
        const char* shownAfter;
    };
    const Typed cases[] = {
        {rangeLow, "activeRangeLow", "2 kHz", 2000.0f, "2.0 kHz"},
        {rangeLow, "activeRangeLow", "2k", 2000.0f, "2.0 kHz"},
        {rangeLow, "activeRangeLow", "700 Hz", 700.0f, "700 Hz"},
        {rangeHigh, "activeRangeHigh", "1.3 kHz", 1300.0f, "1.3 kHz"},
        {rangeHigh, "activeRangeHigh", "2 k", 2000.0f, "2.0 kHz"},
        {rangeHigh, "activeRangeHigh", "700", 700.0f, "700 Hz"},
        {sensitivity, "sensitivity", "-33.3 dBFS", -33.3f, "-33.3 dBFS"},
        {depth, "depth", "12 dB", 12.0f, "12.0 dB"},
        {attack, "attack", "0.5", 0.5f, "0.5 ms"},
        {release, "release", "250 ms", 250.0f, "250 ms"},
        {mix, "mix", "42 %", 42.0f, "42 %"},
        {output, "outputGainDb", "+3.5 dB", 3.5f, "+3.5 dB"},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (type (c.knob, c.typed)) << c.typed;
        EXPECT_NEAR (plain (c.id), c.value, 1.0e-3f) << c.typed;
        EXPECT_EQ (shown (c.knob), juce::String (c.shownAfter)) << c.typed;
    }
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
