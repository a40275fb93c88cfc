#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/FolderOpener.h"
#include "ui/TarnvikOrvaneEditor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>

using namespace uitest;

namespace
{
// Sets an environment variable for a scope.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* variable, const juce::String& value)
        : name (variable)
    {
        if (const char* previous = std::getenv (name))
            saved = previous;
        hadValue = std::getenv (name) != nullptr;
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name, saved.c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::string saved;
    bool hadValue = false;
};

// A folder for the PATH holding a stand-in `xdg-open` that writes how many arguments it got and
// each of them, NUL-terminated, to a record file; or, without the stand-in, an empty PATH folder.
struct Opener
{
    explicit Opener (bool present)
    {
        folder.createDirectory();
        bin.createDirectory();

        if (present)
        {
            auto script = bin.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\n"
                                    "{ printf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"; } > \"$TVN_OPENER_RECORD.part\"\n"
                                    "command -p mv \"$TVN_OPENER_RECORD.part\" \"$TVN_OPENER_RECORD\"\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
        }
    }

    ~Opener() { folder.deleteRecursively(); }

    // The record as "<count>|<argument>|...", once the stand-in has written it.
    std::string waitForRecord()
    {
        if (! pumpUntil ([this] { return record.existsAsFile(); }, 5000))
            return "(the opener never ran)";

        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);
        std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto newline = text.find ('\n');
        std::string out = text.substr (0, newline);
        for (auto start = newline + 1; start < text.size();)
        {
            const auto end = text.find ('\0', start);
            out += "|" + text.substr (start, end - start);
            start = end + 1;
        }
        return out;
    }

    juce::File folder{
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tvn-opener-", "", false)};
    juce::File bin{folder.getChildFile ("bin")};
    juce::File record{folder.getChildFile ("record")};
    ScopedEnvironment path{"PATH", bin.getFullPathName()};
    ScopedEnvironment recordPath{"TVN_OPENER_RECORD", record.getFullPathName()};
};

// True when this process has no child at all, running or a zombie.
bool hasNoChildren()
{
    errno = 0;
    return ::waitpid (-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}
} // namespace

TEST (PresetFolder, TheOpenerGetsThePathAsOneArgumentAndNoChildStays)
{
    Opener opener (true);

    // What a shell would run, or split, if the path went through one.
    const auto marker = opener.folder.getChildFile ("ran");
    const auto folder = opener.folder.getChildFile ("a \"b\" 'c' $(touch " + marker.getFileName() + ") `touch "
                                                    + marker.getFileName() + "` \\d; e");
    ASSERT_TRUE (folder.createDirectory());
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    opener.folder.setAsCurrentWorkingDirectory();

    ASSERT_TRUE (hasNoChildren());
    EXPECT_TRUE (TVN::openFolderInFileManager (folder));
    EXPECT_TRUE (hasNoChildren()) << "a child of the call is left: running or a zombie";
    EXPECT_EQ (opener.waitForRecord(), "1|" + folder.getFullPathName().toStdString());
    EXPECT_FALSE (marker.exists()) << "a command in the path was run";

    workingFolder.setAsCurrentWorkingDirectory();
}

TEST (PresetFolder, WithoutAnOpenerNothingIsStarted)
{
    Opener none (false);
    EXPECT_FALSE (TVN::openFolderInFileManager (none.folder));
    EXPECT_TRUE (hasNoChildren());

    // An opener that cannot be run counts as none.
    auto broken = none.bin.getChildFile ("xdg-open");
    broken.replaceWithText ("not a program\n");
    broken.setExecutePermission (true);
    EXPECT_FALSE (TVN::openFolderInFileManager (none.folder));
    EXPECT_TRUE (hasNoChildren());
}

namespace
{
juce::AlertWindow* openMessage()
{
    return juce::Component::getNumCurrentlyModalComponents() > 0
               ? dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent (0))
               : nullptr;
}
} // namespace

TEST (PresetFolder, TheMenuItemShowsTheFolderOrSaysWhereItIs)
{
    // The message is a desktop window.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    TarnvikOrvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& commands = dynamic_cast<TarnvikOrvaneEditor&> (*editor);
    const auto folder = PresetManager::getPresetFolder();

    {
        // With an opener: the folder, created first when it has gone, goes to it, and no message.
        Opener opener (true);
        folder.deleteRecursively();
        ASSERT_TRUE (hasNoChildren());
        commands.handlePresetMenuResult (TarnvikOrvaneEditor::openFolder);
        EXPECT_TRUE (hasNoChildren()) << "a child of the command is left: running or a zombie";
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (opener.waitForRecord(), "1|" + folder.getFullPathName().toStdString());
        EXPECT_EQ (openMessage(), nullptr);
    }

    {
        // Without one: a message holds the path.
        Opener none (false);
        commands.handlePresetMenuResult (TarnvikOrvaneEditor::openFolder);
        auto* message = openMessage();
        ASSERT_NE (message, nullptr) << "nothing tells the user where the folder is";
        EXPECT_EQ (message->getTextEditorContents ("path"), folder.getFullPathName());
        EXPECT_TRUE (message->getTextEditor ("path")->isReadOnly());

        juce::Component::SafePointer<juce::AlertWindow> safeMessage (message);
        static_cast<juce::Component*> (message)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (pumpUntil ([&] { return safeMessage == nullptr; }, 1000));

        // Closing the editor with the message open takes the message with it.
        commands.handlePresetMenuResult (TarnvikOrvaneEditor::openFolder);
        ASSERT_NE (openMessage(), nullptr);
        editor.reset();
        EXPECT_EQ (openMessage(), nullptr);
        pumpMessages (20);
    }
}
