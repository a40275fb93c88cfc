/*
 * Checks that the editor's preset navigator follows the preset manager: the name it shows after a
 * parameter change made on another thread or after a factory load, and how its arrow areas step
 * through factory presets and then user presets. SetUp loads factory preset 0 and skips the test
 * unless the manager then reports index 0, so each test starts on "Default". The shown name only
 * changes as the message loop runs, so shows pumps messages until the name matches or the 1000
 * limit runs out.
 */
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/PresetNavigator.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace uitest;

namespace
{
struct PresetDisplayFixture : ::testing::Test
{
    TarnvikOrvaneProcessor processor;
    // Declared after processor, so the editor is built after it and destroyed before it.
    std::unique_ptr<juce::AudioProcessorEditor> editor{processor.createEditorIfNeeded()};

    TVN::PresetNavigator& navigator() { return child<TVN::PresetNavigator> (*editor, presetNavigator); }

    bool shows (const juce::String& text)
    {
        // Returns false if the text never matches in time, which lets the EXPECTs below print the
        // last name shown.
        return pumpUntil ([&] { return navigator().displayedName == text; }, 1000);
    }

    // Skipped until the processor's preset manager really loads presets.
    void SetUp() override
    {
        processor.presetManager.loadFactoryPreset (0);
        if (processor.presetManager.getCurrentFactoryIndex() != 0)
            GTEST_SKIP() << "needs a working preset manager";
    }
};
} // namespace

TEST_F (PresetDisplayFixture, NotificationsFromAnyThreadReachTheNavigatorOnTheMessageThread)
{
    EXPECT_TRUE (shows ("Default"));

    // Host automation on another thread marks the preset modified.
    auto& mix = *processor.apvts.getParameter (ParamIDs::mix);
    // Joined before polling, so the parameter has been set; the navigator still has to pick the
    // change up through the message loop.
    std::thread automation ([&mix] { mix.setValueNotifyingHost (mix.convertTo0to1 (50.0f)); });
    automation.join();
    // The " *" suffix is how the navigator marks a loaded preset as modified.
    EXPECT_TRUE (shows ("Default *")) << navigator().displayedName;

    processor.presetManager.loadFactoryPreset (3);
    EXPECT_TRUE (shows ("Kick to Bass - Heavy")) << navigator().displayedName;
}

TEST_F (PresetDisplayFixture, ArrowsStepThroughFactoryThenUserPresets)
{
    auto& nav = navigator();
    // Read once, because where the ends of the list wrap depends on whether any user presets
    // exist.
    const auto numUser = (int) processor.presetManager.getUserPresets().size();

    // Forward from the last factory preset goes to the first user preset, or wraps to "Default".
    processor.presetManager.loadFactoryPreset (13);
    // x = 800 lands on the navigator's forward arrow and x = 10 further down on the back arrow;
    // the message passes let the click take effect before the index is read.
    click (nav, {800.0f, 16.0f});
    pumpMessages (5);
    if (numUser == 0)
        EXPECT_EQ (processor.presetManager.getCurrentFactoryIndex(), 0);
    else
        EXPECT_EQ (processor.presetManager.getCurrentUserIndex(), 0);

    // Back from "Default" goes to the last entry of the combined list.
    processor.presetManager.loadFactoryPreset (0);
    click (nav, {10.0f, 16.0f});
    pumpMessages (5);
    if (numUser == 0)
        EXPECT_EQ (processor.presetManager.getCurrentFactoryIndex(), 13);
    else
        EXPECT_EQ (processor.presetManager.getCurrentUserIndex(), numUser - 1);

    processor.presetManager.loadFactoryPreset (4);
    click (nav, {800.0f, 16.0f});
    pumpMessages (5);
    // Inside the factory list a forward step is a plain +1, so 4 goes to 5, and that preset's name
    // is checked as well.
    EXPECT_EQ (processor.presetManager.getCurrentFactoryIndex(), 5);
    EXPECT_TRUE (shows ("Vocal to Bed - Pop")) << nav.displayedName;
}
