/*
 * Drives the Standalone's fixed-size window on a real X display, once without and once with the
 * test acting as window manager, and sends real key events through XTest. In each pass the window
 * is shown and focused, a preset is saved through the editor's save-as dialog by typing a name and
 * pressing Return, and then 250 is typed into the Release knob's text box. Each pass needs the
 * window to get the X input focus back once the dialog closes, and the typed value to reach the
 * processor's release parameter.
 */
#include "standalone/FixedSizeStandaloneWindow.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/TarnvikOrvaneEditor.h"

#include "support/MessagePump.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Null when nothing is modal or when the topmost modal component is not an alert window.
juce::AlertWindow* openDialog()
{
    return juce::Component::getNumCurrentlyModalComponents() > 0
               ? dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent (0))
               : nullptr;
}

// The text box under the Release knob, the only knob that reaches 1000.
juce::Label* releaseTextBox (juce::Component& editor)
{
    // Searches only the editor's direct children and returns the first label found inside the
    // matching slider.
    for (auto* child : editor.getChildren())
        if (auto* knob = dynamic_cast<juce::Slider*> (child); knob != nullptr && knob->getMaximum() == 1000.0)
            for (auto* part : knob->getChildren())
                if (auto* box = dynamic_cast<juce::Label*> (part))
                    return box;
    return nullptr;
}
} // namespace

// The Standalone's window takes the keyboard itself whenever it gains the focus, unlike an editor
// embedded in a host.
TEST (StandaloneKeyboard, AKnobTakesTypingAtOnceAfterSavingAPresetWithReturn)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    for (const bool windowManager : {false, true})
    {
        SCOPED_TRACE (windowManager ? "window manager" : "no window manager");

        XDesktop x;
        ASSERT_TRUE (x.isOpen());
        ASSERT_TRUE (x.canSendKeys()) << "the X server has no XTest extension";
        if (windowManager)
        {
            ASSERT_TRUE (x.becomeWindowManager()) << "another window manager runs";
        }

        auto window = std::make_unique<FixedSizeStandaloneWindow> (
            "Tarnvik Orvane", juce::Colours::black, std::make_unique<SidechainPluginHolder> (nullptr, false));
        window->setVisible (true);
        const auto xWindow = XDesktop::windowOf (*window);
        // The focus is given only after the X server reports the window shown, and the peer must
        // confirm it before the test goes on.
        ASSERT_TRUE (waitForDesktop (x, [&] { return x.isShown (xWindow); }));
        x.focus (xWindow);
        ASSERT_TRUE (waitForDesktop (x, [&] { return window->getPeer()->isFocused(); }));

        auto* processor = dynamic_cast<TarnvikOrvaneProcessor*> (window->getAudioProcessor());
        ASSERT_NE (processor, nullptr);
        auto* editor = dynamic_cast<TarnvikOrvaneEditor*> (processor->getActiveEditor());
        ASSERT_NE (editor, nullptr);

        editor->handlePresetMenuResult (TarnvikOrvaneEditor::savePresetAs);
        // A safe pointer becomes null once the dialog is deleted, and the wait after Return relies
        // on that.
        juce::Component::SafePointer<juce::AlertWindow> dialog (openDialog());
        ASSERT_NE (dialog, nullptr);
        auto* field = dialog->getTextEditor ("name");
        ASSERT_TRUE (waitForDesktop (x, [&] { return dialog != nullptr && field->hasKeyboardFocus (false); }));
        x.type (windowManager ? "tap two" : "tap one");
        x.pressKey ("Return");
        ASSERT_TRUE (waitForDesktop (x, [&] { return dialog == nullptr; }));
        // Both X and the window's peer must agree that the window holds the focus again.
        EXPECT_TRUE (waitForDesktop (x, [&] { return x.inputFocus() == xWindow && window->getPeer()->isFocused(); }))
            << "the window did not get the focus back";

        auto* box = releaseTextBox (*editor);
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (typeIntoValueBox (x, *box, "250"));
        EXPECT_TRUE (waitForDesktop (x, [&] { return processor->releaseParam->load() == 250.0f; }))
            << "Release is " << processor->releaseParam->load();

        window.reset();
    }
}
