/*
 * Exercises the editor's preset commands against the real presets folder: the navigator's
 * displayed name, previous and next stepping across the factory and user lists, the preset menu's
 * layout and the handling of every menu result, and the Save Preset dialog. The dialog is driven
 * both by direct key delivery and, through an X server, by real keystrokes with and without a
 * window manager. Each Rig empties the folder, writes the named user files, builds a processor and
 * editor, and tears them down in reverse order before emptying the folder again. describe flattens
 * a PopupMenu into text so whole menus compare as strings, and tests that need a display skip
 * themselves without one.
 */
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/PresetNavigator.h"
#include "ui/TarnvikOrvaneEditor.h"

#include "support/FolderEntries.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

using namespace uitest;

namespace
{
using Editor = TarnvikOrvaneEditor;

// The run's home folder is a temporary one (see Main.cpp); every rig starts with an empty presets
// folder and a processor whose parameters were never touched, so no preset is current.
struct Rig
{
    // The user files are written before the processor exists, so they are already in the folder
    // when the processor and its editor are built.
    explicit Rig (std::initializer_list<const char*> userPresetNames = {})
    {
        clearPresetFolder();
        for (auto* name : userPresetNames)
            PresetManager::getPresetFolder()
                .getChildFile (juce::String (name) + PresetManager::presetFileExtension)
                .replaceWithText ("<PARAMETERS/>");

        processor = std::make_unique<TarnvikOrvaneProcessor>();
        editorHolder.reset (processor->createEditorIfNeeded());
    }

    // The editor goes before the processor it belongs to, and the folder is emptied last.
    ~Rig()
    {
        editorHolder.reset();
        processor.reset();
        clearPresetFolder();
    }

    // Non-recursive, and it deletes plain files only.
    static void clearPresetFolder()
    {
        for (const auto& f : PresetManager::getPresetFolder().findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
    }

    Editor& editor() { return dynamic_cast<Editor&> (*editorHolder); }
    PresetManager& presets() { return processor->presetManager; }
    juce::String shown() { return child<TVN::PresetNavigator> (*editorHolder, presetNavigator).displayedName; }

    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // "f3", "u1" or "none", with "*" when modified.
    std::string current()
    {
        // A factory index takes precedence over a user index; a modified user preset 1 reads
        // "u1*".
        std::string s = presets().getCurrentFactoryIndex() >= 0
                            ? "f" + std::to_string (presets().getCurrentFactoryIndex())
                        : presets().getCurrentUserIndex() >= 0 ? "u" + std::to_string (presets().getCurrentUserIndex())
                                                               : "none";
        return presets().isModified() ? s + "*" : s;
    }

    std::unique_ptr<TarnvikOrvaneProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder;
};

// One line per item: "1000 Default", "1005 Vocal to Bed - Pop [x]" when ticked, "---" for a
// separator and "> Name" followed by the submenu's items indented.
std::string describe (const juce::PopupMenu& menu, const std::string& indent = "")
{
    std::string out;

    // Submenus recurse with two more spaces of indent; a submenu line shows no tick, only "
    // (disabled)" when it is disabled.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            out += indent + "---\n";
        else if (item.subMenu != nullptr)
            out += indent + "> " + item.text.toStdString() + (item.isEnabled ? "" : " (disabled)") + "\n"
                   + describe (*item.subMenu, indent + "  ");
        else
            out += indent + std::to_string (item.itemID) + " " + item.text.toStdString() + (item.isTicked ? " [x]" : "")
                   + (item.isEnabled ? "" : " (disabled)") + "\n";
    }

    return out;
}

// Item IDs are 1000 plus the factory index, so De-Esser (1012) and Lead Synth Carve (1013) sit in
// their categories out of numeric order; there are 14 factory presets, 0 to 13.
const std::string factoryPart = "1000 Default\n"
                                "> Kick to Bass\n"
                                "  1001 Kick to Bass - Tight\n"
                                "  1002 Kick to Bass - Loose\n"
                                "  1003 Kick to Bass - Heavy\n"
                                "> Vocal to Bed\n"
                                "  1004 Vocal to Bed - Subtle\n"
                                "  1005 Vocal to Bed - Pop\n"
                                "  1012 De-Esser\n"
                                "> Drums to Synth\n"
                                "  1006 Hats to Synth Top\n"
                                "  1007 Snare to Pad\n"
                                "  1013 Lead Synth Carve\n"
                                "> Bus / Glue\n"
                                "  1008 Mix Glue - Whole Spectrum\n"
                                "  1009 Mix Glue - Auto Adapt\n"
                                "> Creative\n"
                                "  1010 Pump - EDM Sidechain\n"
                                "  1011 Pump - Slow Wash\n";

// Command IDs 3001 to 3004, with Reset (3003) listed before Refresh (3002).
const std::string commandPart = "---\n"
                                "3001 Save Preset As...\n"
                                "3003 Reset to Default\n"
                                "3002 Refresh User Preset List\n"
                                "3004 Open User Preset Folder\n";

// Appends " [x]" to the first line equal to line; if there is no such line the test fails and the
// menu is returned unchanged.
std::string tick (std::string menu, const std::string& line)
{
    const auto at = menu.find (line + "\n");
    EXPECT_NE (at, std::string::npos) << line;
    if (at != std::string::npos)
        menu.insert (at + line.size(), " [x]");
    return menu;
}
} // namespace

TEST (PresetCommands, NavigatorTextFollowsThePresetState)
{
    Rig rig ({"Bass Pump"});
    // With no preset current the navigator shows a placeholder, and a modified preset gains " *".
    EXPECT_EQ (rig.shown(), "(no preset)");

    rig.presets().loadFactoryPreset (0);
    EXPECT_EQ (rig.shown(), "Default");
    rig.setPlain (ParamIDs::mix, 50.0f);
    EXPECT_EQ (rig.shown(), "Default *");

    ASSERT_TRUE (rig.presets().loadUserPreset (0));
    EXPECT_EQ (rig.shown(), "Bass Pump");
    rig.setPlain (ParamIDs::depth, 3.0f);
    EXPECT_EQ (rig.shown(), "Bass Pump *");
}

// The combined list is the 14 factory presets followed by the user presets, and both directions
// wrap. From no preset, previous goes to index N - 2: with 3 users N is 17, so index 15 is u1.
// From f13 with 2 users, next is u0 and previous is f12.
TEST (PresetCommands, StepsThroughTheCombinedList)
{
    enum Start
    {
        noPreset,
        factory,
        user
    };

    const struct
    {
        std::initializer_list<const char*> users;
        Start start;
        int startIndex;
        const char* afterNext;
        const char* afterPrevious;
    } cases[] = {
        // From no preset, previous selects N - 2: the second-to-last entry, not the last.
        {{}, noPreset, -1, "f0", "f12"},
        {{"a"}, noPreset, -1, "f0", "f13"},
        {{"a", "b", "c"}, noPreset, -1, "f0", "u1"},
        {{}, factory, 0, "f1", "f13"},
        {{"a", "b"}, factory, 0, "f1", "u1"},
        {{"a", "b"}, factory, 13, "u0", "f12"},
        {{}, factory, 13, "f0", "f12"},
        {{"a", "b", "c"}, user, 2, "f0", "u1"},
        {{"a", "b", "c"}, user, 0, "u1", "f13"},
    };

    for (const auto& c : cases)
    {
        for (bool next : {true, false})
        {
            // A fresh rig for each direction so both start from the same state.
            Rig rig (c.users);

            if (c.start == factory)
            {
                rig.presets().loadFactoryPreset (c.startIndex);
            }
            else if (c.start == user)
            {
                ASSERT_TRUE (rig.presets().loadUserPreset (c.startIndex));
            }

            if (next)
                rig.editor().selectNextPreset();
            else
                rig.editor().selectPreviousPreset();

            EXPECT_EQ (rig.current(), next ? c.afterNext : c.afterPrevious)
                << c.users.size() << " user presets, start " << (int) c.start << " " << c.startIndex
                << (next ? ", next" : ", previous");
        }
    }
}

TEST (PresetCommands, MenuStructureOrderAndTicks)
{
    {
        // No user presets: no user submenu, one separator, nothing ticked without a current preset.
        Rig rig;
        // Without user presets only the separator before the commands appears.
        EXPECT_EQ (describe (rig.editor().createPresetMenu()), factoryPart + commandPart);

        // A modified factory preset stays ticked.
        rig.presets().loadFactoryPreset (5);
        rig.setPlain (ParamIDs::mix, 80.0f);
        ASSERT_EQ (rig.current(), "f5*");
        // The tick stays on the factory preset although it is modified.
        EXPECT_EQ (describe (rig.editor().createPresetMenu()),
                   tick (factoryPart, "  1005 Vocal to Bed - Pop") + commandPart);
    }

    {
        Rig rig ({"beta", "Alpha"});
        // Index 1 is "beta", so the user list is ordered Alpha, beta.
        ASSERT_TRUE (rig.presets().loadUserPreset (1));

        // The menu rescans the folder first: a file dropped in since shows up.
        PresetManager::getPresetFolder()
            .getChildFile ("gamma" + PresetManager::presetFileExtension)
            .replaceWithText ("<PARAMETERS/>");

        const std::string userPart = "---\n"
                                     "> User Presets\n"
                                     "  2000 Alpha\n"
                                     "  2001 beta [x]\n"
                                     "  2002 gamma\n";
        // gamma, written after the load, is listed as 2002, and beta keeps its tick.
        EXPECT_EQ (describe (rig.editor().createPresetMenu()), factoryPart + userPart + commandPart);
    }
}

// A name no string can hold, a FIFO and links to endless devices are no presets: the menu does not
// list them and the arrows step over them, where reading one froze the host or overran a buffer.
TEST (PresetCommands, EntriesThatAreNoPresetsAreNeitherListedNorSteppedOnto)
{
    // The entries are made with raw byte names and special file kinds; only "a" and "b" are
    // ordinary user presets.
    Rig rig ({"a", "b"});

    struct Entries
    {
        // Removes every entry even when an assertion ends the test early; the struct is declared
        // after the rig, so this runs before the rig empties the folder.
        ~Entries()
        {
            for (const auto& [name, kind] : list)
                FolderEntries::remove (folder, name);
        }

        juce::File folder;
        std::vector<std::pair<std::string, FolderEntries::Kind>> list;
    } entries{PresetManager::getPresetFolder(),
              {{"\xe0.tarnvikpreset", FolderEntries::Kind::file},
               {"B\xe4sse.tarnvikpreset", FolderEntries::Kind::file},
               {"pipe.tarnvikpreset", FolderEntries::Kind::fifo},
               {"zero.tarnvikpreset", FolderEntries::Kind::linkToZero},
               {"urandom.tarnvikpreset", FolderEntries::Kind::linkToRandom}}};

    for (const auto& [name, kind] : entries.list)
        ASSERT_TRUE (FolderEntries::make (entries.folder, name, kind, "<PARAMETERS/>"));

    const std::string userPart = "---\n"
                                 "> User Presets\n"
                                 "  2000 a\n"
                                 "  2001 b\n";
    EXPECT_EQ (describe (rig.editor().createPresetMenu()), factoryPart + userPart + commandPart);

    // Starting from the last factory preset, stepping must visit only a and b: forward u0, u1,
    // then wrap to f0, and back u1, u0, f13.
    rig.presets().loadFactoryPreset (13);
    std::string forward, backward;

    for (int i = 0; i < 3; ++i)
    {
        rig.editor().selectNextPreset();
        forward += rig.current() + " ";
    }

    for (int i = 0; i < 3; ++i)
    {
        rig.editor().selectPreviousPreset();
        backward += rig.current() + " ";
    }

    EXPECT_EQ (forward, "u0 u1 f0 ");
    EXPECT_EQ (backward, "u1 u0 f13 ");
}

// Only 1000 to 1013, the existing user IDs 2000 and 2001, and Reset (3003) change the preset.
// Every other ID, including 2002 with two users, unknown commands, 0 and -1, leaves "f4*".
TEST (PresetCommands, EachMenuResult)
{
    const struct
    {
        int id;
        const char* expected; // current preset afterwards, starting from "f4*" with users a and b
    } cases[] = {
        {0, "f4*"},    {999, "f4*"},  {1000, "f0"},  {1003, "f3"},  {1013, "f13"},
        {1014, "f4*"}, {1999, "f4*"}, {2000, "u0"},  {2001, "u1"},  {2002, "f4*"},
        {3000, "f4*"}, {3003, "f0"},  {3005, "f4*"}, {5000, "f4*"}, {-1, "f4*"},
    };

    for (auto c : cases)
    {
        Rig rig ({"a", "b"});
        rig.presets().loadFactoryPreset (4);
        rig.setPlain (ParamIDs::depth, 30.0f);
        ASSERT_EQ (rig.current(), "f4*");

        rig.editor().handlePresetMenuResult (c.id);
        EXPECT_EQ (rig.current(), c.expected) << c.id;
        // No ID here opens a dialog, and no other result may leave a modal component behind.
        EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << c.id;
    }

    Rig rig ({"a"});
    ASSERT_EQ (rig.presets().getUserPresets().size(), 1u);

    // Refresh rescans the folder and keeps the current preset.
    PresetManager::getPresetFolder()
        .getChildFile ("b" + PresetManager::presetFileExtension)
        .replaceWithText ("<PARAMETERS/>");
    // After the refresh both files are listed, and the rig, which loaded nothing, still has no
    // current preset.
    rig.editor().handlePresetMenuResult (Editor::refreshList);
    EXPECT_EQ (rig.presets().getUserPresets().size(), 2u);
    EXPECT_EQ (rig.current(), "none");
}

TEST (PresetCommands, MenuOpenWhileTheEditorClosesReachesNothing)
{
    // The menu is a desktop window.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    Rig rig;
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    rig.presets().loadFactoryPreset (2);
    rig.editorHolder->addToDesktop (0);
    rig.editorHolder->setVisible (true);
    rig.editor().showPresetMenu();
    // The editor window and the menu window are both added to the desktop.
    ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 2); // the editor and the menu

    // The newest desktop component is the menu; its SafePointer turns null once the menu is
    // deleted.
    juce::Component::SafePointer<juce::Component> menu (desktop.getComponent (desktop.getNumComponents() - 1));
    ASSERT_NE (menu.getComponent(), rig.editorHolder.get());

    // The editor closes while the menu stays open; then the user picks the first item ("Default")
    // from the keyboard. The completion must find no editor to act on.
    rig.editorHolder.reset();
    ASSERT_NE (menu, nullptr);
    // Down then Return picks the first item, Default, after the editor is gone.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([&] { return menu == nullptr; }, 1000));
    pumpMessages (20);
    // Still the preset loaded before the menu opened, so the pick changed nothing.
    EXPECT_EQ (rig.current(), "f2");
}

namespace
{
// Returns the modal component at index 0 if it is an AlertWindow, otherwise null.
juce::AlertWindow* openDialog()
{
    return juce::Component::getNumCurrentlyModalComponents() > 0
               ? dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent (0))
               : nullptr;
}

// As the window's peer would deliver it: to the focused text field first, then up to the dialog.
void press (juce::AlertWindow& dialog, int keyCode)
{
    // The dialog's text field named "name" must exist; the dialog itself sees the key only when
    // the field does not consume it.
    const juce::KeyPress key (keyCode);
    if (! dialog.getTextEditor ("name")->keyPressed (key))
        static_cast<juce::Component&> (dialog).keyPressed (key);
}

bool dialogGone()
{
    // True once no AlertWindow is modal any more, or false when pumpUntil's limit of 1000 runs out
    // first.
    return pumpUntil ([] { return openDialog() == nullptr; }, 1000);
}

struct SaveDialogTest : ::testing::Test
{
    void SetUp() override
    {
        // An alert window is a desktop window and measures itself against the screen.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
    }

    juce::File presetFile (const juce::String& name)
    {
        return PresetManager::getPresetFolder().getChildFile (name + PresetManager::presetFileExtension);
    }
};
} // namespace

TEST_F (SaveDialogTest, PrefilledWithTheCurrentNameAndReturnSaves)
{
    Rig rig;
    rig.presets().loadFactoryPreset (4);
    rig.setPlain (ParamIDs::depth, 30.0f);
    // The navigator shows the modified mark, and the dialog must be prefilled without it.
    ASSERT_EQ (rig.shown(), "Vocal to Bed - Subtle *");

    rig.editor().handlePresetMenuResult (Editor::savePresetAs);
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save Preset");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Vocal to Bed - Subtle");

    // The surrounding spaces are trimmed, so the file is saved as "Bass Pump".
    dialog->getTextEditor ("name")->setText ("  Bass Pump ");
    press (*dialog, juce::KeyPress::returnKey);
    ASSERT_TRUE (dialogGone());

    EXPECT_TRUE (presetFile ("Bass Pump").existsAsFile());
    // The only user preset, so index 0, and it is no longer modified.
    EXPECT_EQ (rig.current(), "u0");
    EXPECT_EQ (rig.shown(), "Bass Pump");
}

TEST_F (SaveDialogTest, EmptyWithoutAPresetAndEscapeCancels)
{
    Rig rig;
    rig.editor().handlePresetMenuResult (Editor::savePresetAs);
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "");

    dialog->getTextEditor ("name")->setText ("Never");
    press (*dialog, juce::KeyPress::escapeKey);
    ASSERT_TRUE (dialogGone());

    // Escape saves nothing and leaves no preset current.
    EXPECT_FALSE (presetFile ("Never").exists());
    EXPECT_EQ (rig.current(), "none");
}

TEST_F (SaveDialogTest, ClosingTheEditorWithTheDialogOpenSavesNothing)
{
    Rig rig;
    rig.presets().loadFactoryPreset (1);
    rig.editor().handlePresetMenuResult (Editor::savePresetAs);
    ASSERT_NE (openDialog(), nullptr);
    openDialog()->getTextEditor ("name")->setText ("Orphan");

    rig.editorHolder.reset();
    // The dialog is no longer modal as soon as the editor is gone.
    EXPECT_EQ (openDialog(), nullptr);
    pumpMessages (50); // the dismissed dialog's late completion runs here

    EXPECT_FALSE (presetFile ("Orphan").exists());
    // The typed name is not saved and the factory preset stays current, unmodified.
    EXPECT_EQ (rig.current(), "f1");

    // A new editor works normally.
    rig.editorHolder.reset (rig.processor->createEditorIfNeeded());
    // A new editor shows the still-current preset.
    EXPECT_EQ (rig.shown(), "Kick to Bass - Tight");
}

TEST_F (SaveDialogTest, AReplacedDialogsLateCompletionLeavesTheNewOneOpen)
{
    Rig rig;
    rig.editor().handlePresetMenuResult (Editor::savePresetAs);
    // A second request while the first dialog is open replaces it.
    rig.editor().handlePresetMenuResult (Editor::savePresetAs);
    pumpMessages (50);

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    // After the first dialog's completion has run, exactly one dialog is modal.
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 1);

    dialog->getTextEditor ("name")->setText ("Second");
    press (*dialog, juce::KeyPress::returnKey);
    ASSERT_TRUE (dialogGone());
    EXPECT_TRUE (presetFile ("Second").existsAsFile());
}

namespace
{
// How the dialog's window comes to have the input focus: without a window manager the framework
// sets it as the window is mapped; a window manager maps the window itself, a moment later, and
// only then gives it the focus.
enum class WindowManager
{
    none,
    present
};
} // namespace

// Real keystrokes go through the X server; each case opens the dialog on a preset whose file must
// stay untouched, types a new name and ends with Return or Escape.
TEST_F (SaveDialogTest, KeysFromTheKeyboardReplaceThePrefilledName)
{
    const struct
    {
        WindowManager windowManager;
        const char* typed;
        const char* finalKey;
        bool saves;
    } cases[] = {
        {WindowManager::none, "night drive", "Return", true},
        {WindowManager::present, "night drive", "Return", true},
        {WindowManager::none, "never", "Escape", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.windowManager == WindowManager::none ? "no window manager, " : "window manager, ")
                      + c.typed + ", " + c.finalKey);

        // A new connection per case, which also ends this process's window-manager role after the
        // case.
        XDesktop x;
        ASSERT_TRUE (x.isOpen());
        ASSERT_TRUE (x.canSendKeys()) << "the X server has no XTest extension";
        if (c.windowManager == WindowManager::present)
        {
            ASSERT_TRUE (x.becomeWindowManager()) << "another window manager runs";
        }

        Rig rig ({"bass pump"});
        const auto prefilledFile = presetFile ("bass pump");
        const auto prefilledContent = prefilledFile.loadFileAsString();
        ASSERT_TRUE (rig.presets().loadUserPreset (0));
        // The edit makes the preset differ from its file, so saving over it would change the
        // file's contents.
        rig.setPlain (ParamIDs::depth, 7.0f); // so that saving would change the file

        // The editor is a window of its own, as in a host, and has the focus when its menu is used.
        rig.editorHolder->addToDesktop (0);
        rig.editorHolder->setVisible (true);
        const auto editorWindow = XDesktop::windowOf (*rig.editorHolder);
        ASSERT_TRUE (waitForDesktop (x, [&] { return x.isShown (editorWindow); }));
        x.focus (editorWindow);

        rig.editor().handlePresetMenuResult (Editor::savePresetAs);
        auto* dialog = openDialog();
        ASSERT_NE (dialog, nullptr);
        juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);
        auto* field = dialog->getTextEditor ("name");
        ASSERT_EQ (field->getText(), "bass pump");
        // With a window manager the window is not mapped at this point, so the field cannot have
        // the focus yet.
        if (c.windowManager == WindowManager::present)
        {
            // The window manager has not mapped the window yet: the focus can only come later.
            ASSERT_FALSE (field->hasKeyboardFocus (false));
        }

        // Keys go wherever the server's focus is: wait until it is on the dialog's window.
        EXPECT_TRUE (waitForDesktop (
            x, [&] { return safeDialog != nullptr && x.inputFocus() == XDesktop::windowOf (*safeDialog); }));
        EXPECT_TRUE (waitForDesktop (x, [&] { return field->hasKeyboardFocus (false); }))
            << "focused instead: "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                    ? juce::Component::getCurrentlyFocusedComponent()->getName()
                    : "nothing");
        // The prefilled name must be selected so the first typed character replaces it.
        EXPECT_EQ (field->getHighlightedText().toStdString(), "bass pump") << "the pre-filled name is not selected";

        x.type (c.typed);
        EXPECT_TRUE (waitForDesktop (x, [&] { return field->getText() == c.typed; }))
            << "the field reads \"" << field->getText() << "\"";

        x.pressKey (c.finalKey);
        ASSERT_TRUE (waitForDesktop (x, [&] { return safeDialog == nullptr; }));
        pumpMessages (20);

        EXPECT_EQ (presetFile (c.typed).existsAsFile(), c.saves);
        // In every case the preset file that was prefilled keeps its original contents.
        EXPECT_EQ (prefilledFile.loadFileAsString(), prefilledContent) << "the pre-filled preset was overwritten";
        // When nothing is saved the edited preset stays current and modified.
        EXPECT_EQ (rig.shown(), c.saves ? juce::String (c.typed) : juce::String ("bass pump *"));
    }
}

// After the Save dialog closes, by Return, by its Save button or by Escape, and with or without a
// window manager, the keyboard must reach the editor again so a knob's value box takes typed text.
TEST_F (SaveDialogTest, AKnobTakesTypingAtOnceAfterTheDialogCloses)
{
    enum class Close
    {
        returnKey,
        saveButton,
        escapeKey
    };

    const struct
    {
        Close close;
        WindowManager windowManager;
    } cases[] = {
        {Close::returnKey, WindowManager::none},  {Close::returnKey, WindowManager::present},
        {Close::saveButton, WindowManager::none}, {Close::saveButton, WindowManager::present},
        {Close::escapeKey, WindowManager::none},  {Close::escapeKey, WindowManager::present},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("closed by ")
                      + (c.close == Close::returnKey    ? "Return"
                         : c.close == Close::saveButton ? "the Save button"
                                                        : "Escape")
                      + (c.windowManager == WindowManager::none ? ", no window manager" : ", window manager"));

        XDesktop x;
        ASSERT_TRUE (x.isOpen());
        ASSERT_TRUE (x.canSendKeys()) << "the X server has no XTest extension";
        if (c.windowManager == WindowManager::present)
        {
            ASSERT_TRUE (x.becomeWindowManager()) << "another window manager runs";
        }

        Rig rig;
        rig.presets().loadFactoryPreset (1);
        auto& editor = *rig.editorHolder;
        editor.addToDesktop (0);
        editor.setVisible (true);
        const auto window = XDesktop::windowOf (editor);
        ASSERT_TRUE (waitForDesktop (x, [&] { return x.isShown (window); }));
        x.focus (window);
        // The editor's peer must report the focus before the dialog opens.
        ASSERT_TRUE (waitForDesktop (x, [&] { return editor.getPeer()->isFocused(); }));

        rig.editor().handlePresetMenuResult (Editor::savePresetAs);
        juce::Component::SafePointer<juce::AlertWindow> dialog (openDialog());
        ASSERT_NE (dialog, nullptr);
        auto* field = dialog->getTextEditor ("name");
        ASSERT_TRUE (waitForDesktop (x, [&] { return dialog != nullptr && field->hasKeyboardFocus (false); }));
        x.type ("quick");
        ASSERT_TRUE (waitForDesktop (x, [&] { return field->getText() == "quick"; }));

        if (c.close == Close::returnKey)
            x.pressKey ("Return");
        else if (c.close == Close::escapeKey)
            x.pressKey ("Escape");
        else
            x.click (dialog->getButton (0)->getScreenBounds().getCentre());
        ASSERT_TRUE (waitForDesktop (x, [&] { return dialog == nullptr; }));
        // Return and the Save button save the typed name; Escape does not.
        EXPECT_EQ (presetFile ("quick").existsAsFile(), c.close != Close::escapeKey);
        EXPECT_TRUE (waitForDesktop (x, [&] { return x.inputFocus() == window && editor.getPeer()->isFocused(); }))
            << "the editor's window did not get the focus back";

        // The knob's first child is used as its value text box.
        auto* box = dynamic_cast<juce::Label*> (knob (editor, release).getChildComponent (0));
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (typeIntoValueBox (x, *box, "250"));
        // Release must reach exactly 250, showing that the digits went to the knob and not to a
        // leftover focus owner.
        EXPECT_TRUE (waitForDesktop (x, [&] { return rig.processor->releaseParam->load() == 250.0f; }))
            << "Release is " << rig.processor->releaseParam->load() << ", the keyboard went to "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                    ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name()
                    : "nothing");
    }
}
