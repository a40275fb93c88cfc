#include "HostFixture.h"
#include "support/XDesktop.h"

#include <string>

// The plug-in's view in a host, driven through the X server as a user drives it: the keyboard and
// the pointer reach the view's own window embedded in the host's, exactly as in a DAW.
using namespace host;

namespace
{
// Places in the view, as the editor lays it out at 840 x 592: the preset navigator's name, and
// the text box under the Release knob (the fifth of the eight knob columns).
const juce::Point<int> navigatorName{420, 64};
const juce::Point<int> releaseTextBox{470, 491};
} // namespace

TEST (HostEditor, AKnobTakesTypingAtOnceAfterSavingAPresetWithReturn)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const struct
    {
        bool windowManager;
        const char* presetName;
    } cases[] = {{false, "tap one"}, {true, "tap two"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.windowManager ? "window manager" : "no window manager");

        XDesktop x;
        ASSERT_TRUE (x.isOpen());
        ASSERT_TRUE (x.canSendKeys()) << "the X server has no XTest extension";
        if (c.windowManager)
        {
            ASSERT_TRUE (x.becomeWindowManager()) << "another window manager runs";
        }

        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        auto* release = parameterNamed (*instance, "Release");
        ASSERT_NE (release, nullptr);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto hostWindow = XDesktop::windowOf (*editor);
        ASSERT_TRUE (waitForDesktop (x, [&] { return x.isShown (hostWindow); }));

        const auto view = x.firstChildWindow (hostWindow);
        ASSERT_NE (view, 0ul) << "the view has no window of its own";
        ASSERT_TRUE (waitForDesktop (x, [&] { return x.isShown (view); }));
        runDesktopFor (x, 200);
        const auto origin = editor->getScreenPosition();

        // The menu, from the keyboard: its last four items are the commands, "Save Preset As..."
        // the first of them. The view has the focus, as after any click into it that takes keys.
        x.focus (view);
        const auto windowsBefore = x.countShownTopLevelWindows();
        x.click (origin + navigatorName);
        ASSERT_TRUE (waitForDesktop (x, [&] { return x.countShownTopLevelWindows() > windowsBefore; }))
            << "no menu opened";
        runDesktopFor (x, 100);
        for (int i = 0; i < 4; ++i)
            x.pressKey ("Up");
        x.pressKey ("Return");

        // The dialog is a window of its own; it takes the keyboard when it is shown.
        ASSERT_TRUE (waitForDesktop (x,
                                     [&]
                                     {
                                         const auto focus = x.inputFocus();
                                         return focus > 1 && ! x.isWithin (focus, hostWindow);
                                     }))
            << "no dialog took the focus";
        runDesktopFor (x, 300);
        x.type (c.presetName);
        x.pressKey ("Return");

        EXPECT_TRUE (waitForDesktop (x, [&] { return x.isWithin (x.inputFocus(), view); }))
            << "the view did not get the focus back";

        // A quick click on Release's value, then the user types.
        x.click (origin + releaseTextBox);
        runDesktopFor (x, 150);
        x.type ("250");
        x.pressKey ("Return");
        EXPECT_TRUE (waitForDesktop (x, [&] { return release->getCurrentValueAsText() == "250 ms"; }))
            << "Release shows " << release->getCurrentValueAsText();

        editor.reset();
        runDesktopFor (x, 50);
    }
}
