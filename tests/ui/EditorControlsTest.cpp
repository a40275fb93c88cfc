/*
 * Drives the editor's knobs, auto toggles and mode buttons with synthetic mouse events and checks
 * what a recorder registered on the processor sees. host.kinds() spells the recorded events as
 * letters, and each user edit must show as one begin, value, end sequence for a single parameter.
 * Parameter changes made elsewhere, on the message thread or on another thread, must move the
 * controls and record only a value event. The fixture builds the editor first and attaches the
 * recorder after it, and removes the recorder before the editor goes.
 */
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace uitest;

namespace
{
// An open editor whose processor reports to a recorder everything a host would see.
struct ControlsFixture : ::testing::Test
{
    // Declared first, so among the members it is destroyed last and outlives the editor and the
    // recorder.
    TarnvikOrvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HostRecorder host;

    // The recorder is added only after the editor exists, so nothing reported while the editor is
    // being built is recorded.
    ControlsFixture()
    {
        editor.reset (processor.createEditorIfNeeded());
        processor.addListener (&host);
    }

    // The recorder is removed first because it is destroyed before the processor, and the editor's
    // teardown is then not recorded either.
    ~ControlsFixture() override
    {
        processor.removeListener (&host);
        editor.reset();
    }

    // The id must name a parameter of the tree, since the returned pointer is dereferenced without
    // a check.
    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.apvts.getParameter (id); }
    int indexOf (const juce::String& id) { return param (id).getParameterIndex(); }

    // On an empty event list std::all_of returns true, so callers check the kinds string as well.
    bool allFor (const juce::String& id)
    {
        const auto index = indexOf (id);
        return std::all_of (host.events.begin(), host.events.end(),
                            [index] (const auto& e) { return e.parameterIndex == index; });
    }

    // The three mode buttons are taken as consecutive child indices starting at stereoButton, so
    // which is 0, 1 or 2.
    juce::TextButton& modeButton (int which) { return child<juce::TextButton> (*editor, stereoButton + which); }

    // True only when exactly the button for mode is on: mode 1 needs off, on, off.
    bool modeButtonsShow (int mode)
    {
        for (int i = 0; i < 3; ++i)
            if (modeButton (i).getToggleState() != (i == mode))
                return false;
        return true;
    }
};

// "b" then one or more "v" then "e": one gesture around the values.
bool isOneGesture (const std::string& kinds)
{
    // Example: "bvve" passes because the first non-'v' from position 1 is at 3, the last index;
    // "bvbe" stops at 2 and fails, and "be" is too short.
    return kinds.size() >= 3 && kinds.front() == 'b' && kinds.back() == 'e'
           && kinds.find_first_not_of ('v', 1) == kinds.size() - 1;
}
} // namespace

// Five upward drag steps of 8 pixels from the press point must raise depth within a single
// gesture.
TEST_F (ControlsFixture, KnobDragIsOneGesture)
{
    auto& k = knob (*editor, depth);
    const auto before = param (ParamIDs::depth).getValue();
    const juce::Point<float> start (42.0f, 40.0f);

    k.mouseDown (mouseEvent (k, start));
    for (int step = 1; step <= 5; ++step)
    {
        // At step 5 the pointer is 40 pixels above the start, where the release then happens;
        // every drag event carries start as its press position.
        const juce::Point<float> p (start.x, start.y - 8.0f * (float) step);
        k.mouseDrag (mouseEvent (k, p, juce::ModifierKeys::leftButtonModifier, 1, start));
    }
    k.mouseUp (mouseEvent (k, {start.x, start.y - 40.0f}, {}, 1, start));

    EXPECT_TRUE (isOneGesture (host.kinds())) << host.kinds();
    EXPECT_TRUE (allFor (ParamIDs::depth));
    EXPECT_GT (param (ParamIDs::depth).getValue(), before);
    // The last event is the end, so the one before it is the final value, and it must equal the
    // parameter's stored normalised value.
    EXPECT_FLOAT_EQ (host.events[host.events.size() - 2].value, param (ParamIDs::depth).getValue());
}

TEST_F (ControlsFixture, DoubleClickAndAltClickReturnToTheDefaultAsOneGesture)
{
    auto& p = param (ParamIDs::release);
    auto& k = knob (*editor, release);

    // The same reset is checked twice, by double-click and then by alt-click.
    for (const bool altClick : {false, true})
    {
        // 500 is a plain value, so it is converted to the normalised range before being set.
        p.setValueNotifyingHost (p.convertTo0to1 (500.0f));
        // Set on the message thread, the knob already shows the new value without pumping.
        ASSERT_DOUBLE_EQ (k.getValue(), 500.0);
        // Drops the value event from the setup so only the reset gesture is checked.
        host.events.clear();

        if (altClick)
            click (k, {42.0f, 40.0f},
                   juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
        else
            k.mouseDoubleClick (mouseEvent (k, {42.0f, 40.0f}, juce::ModifierKeys::leftButtonModifier, 2));

        EXPECT_EQ (host.kinds(), "bve") << (altClick ? "alt-click" : "double-click");
        EXPECT_TRUE (allFor (ParamIDs::release));
        EXPECT_FLOAT_EQ (p.getValue(), p.getDefaultValue());
    }
}

// Each click must flip the toggle within one gesture, sending 1 and then 0.
TEST_F (ControlsFixture, AutoToggleClickIsOneCompleteGesture)
{
    auto& button = child<juce::ToggleButton> (*editor, autoSensitivityButton);

    click (button, {10.0f, 12.0f});
    EXPECT_EQ (host.kinds(), "bve");
    EXPECT_TRUE (allFor (ParamIDs::autoSensitivity));
    // Index 1 is the value event between the begin and the end.
    EXPECT_FLOAT_EQ (host.events[1].value, 1.0f);
    EXPECT_TRUE (button.getToggleState());

    host.events.clear();
    click (button, {10.0f, 12.0f});
    EXPECT_EQ (host.kinds(), "bve");
    EXPECT_FLOAT_EQ (host.events[1].value, 0.0f);

    // A change from elsewhere sets the toggle and sends nothing back.
    host.events.clear();
    param (ParamIDs::autoRelease).setValueNotifyingHost (1.0f);
    EXPECT_TRUE (child<juce::ToggleButton> (*editor, autoReleaseButton).getToggleState());
    EXPECT_EQ (host.kinds(), "v");
}

// The mode parameter has three choices, normalised to 0, 0.5 and 1 for buttons 0, 1 and 2.
TEST_F (ControlsFixture, ModeButtonsSendOneGesturePerChange)
{
    ASSERT_TRUE (modeButtonsShow (0));

    // MAX while STEREO is on: one gesture to mode 1 (normalised 0.5), nothing for STEREO.
    click (modeButton (1), {30.0f, 12.0f});
    EXPECT_EQ (host.kinds(), "bve");
    EXPECT_TRUE (allFor (ParamIDs::stereoSidechainMode));
    EXPECT_FLOAT_EQ (host.events[1].value, 0.5f);
    EXPECT_TRUE (modeButtonsShow (1));

    // The button that is already on: no gesture, no change.
    host.events.clear();
    // Clicking the button that is already on must leave the recorder empty.
    click (modeButton (1), {30.0f, 12.0f});
    EXPECT_TRUE (host.events.empty()) << host.kinds();
    EXPECT_TRUE (modeButtonsShow (1));

    host.events.clear();
    click (modeButton (2), {30.0f, 12.0f});
    EXPECT_EQ (host.kinds(), "bve");
    EXPECT_FLOAT_EQ (host.events[1].value, 1.0f);
    EXPECT_TRUE (modeButtonsShow (2));

    host.events.clear();
    click (modeButton (0), {30.0f, 12.0f});
    EXPECT_EQ (host.kinds(), "bve");
    EXPECT_FLOAT_EQ (host.events[1].value, 0.0f);
    EXPECT_TRUE (modeButtonsShow (0));
}

TEST_F (ControlsFixture, HostAutomationOfTheModeMovesTheButtonsAndSendsNothingBack)
{
    // From another thread, as the audio thread's automation arrives.
    std::thread automation ([this] { param (ParamIDs::stereoSidechainMode).setValueNotifyingHost (1.0f); });
    // The join only ensures the value is stored; the buttons move later, when the message loop
    // runs.
    automation.join();

    EXPECT_TRUE (pumpUntil ([this] { return modeButtonsShow (2); }));
    // Extra pumping gives any echo from the buttons time to arrive, so "v" proves nothing was sent
    // back.
    pumpMessages (20);
    EXPECT_EQ (host.kinds(), "v");

    // The same on the message thread takes effect at once.
    host.events.clear();
    // Normalised 0.5 is mode 1.
    param (ParamIDs::stereoSidechainMode).setValueNotifyingHost (0.5f);
    EXPECT_TRUE (modeButtonsShow (1));
    EXPECT_EQ (host.kinds(), "v");
}

TEST_F (ControlsFixture, KnobsFollowTheParametersFromAnyThread)
{
    auto& p = param (ParamIDs::activeRangeLow);
    std::thread automation ([&p] { p.setValueNotifyingHost (p.convertTo0to1 (440.0f)); });
    automation.join();

    // The 0.5 tolerance allows for rounding in the plain-to-normalised round trip of 440.
    EXPECT_TRUE (pumpUntil ([this] { return std::abs (knob (*editor, rangeLow).getValue() - 440.0) < 0.5; }));
    EXPECT_EQ (host.kinds(), "v");
}
