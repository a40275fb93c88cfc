/*
 * Unit tests for the user side of PresetManager: where the preset folder lives, how the folder is
 * listed and ordered, how a save trims and cleans the typed name and writes the XML, which files a
 * load refuses or accepts, and how the save dialog finishes. UserFixture gives each test its own
 * home folder, a processor and a counting listener, and takeCalls reads and resets that count so
 * each check sees only the calls from the steps just before it. The UserPresetEntries tests
 * instead build raw folder entries with FolderEntries before constructing a processor. They then
 * check that odd names and entries that are not regular files are skipped on listing, refused on
 * loading and never written through on saving.
 */
#include "io/UntrustedFiles.h"
#include "io/UntrustedXml.h"
#include "support/FolderEntries.h"
#include "support/ProcessorValues.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A processor in a home folder of its own, with a listener attached.
struct UserFixture
{
    // The listener is attached only after the processor is built, so calls made during
    // construction are not counted.
    UserFixture() { manager.addListener (&listener); }
    // The destructor body runs before any member is destroyed, so the manager never keeps a
    // pointer to a destroyed listener.
    ~UserFixture() { manager.removeListener (&listener); }

    // Returns the calls counted since the last take and sets the count back to 0.
    int takeCalls() { return std::exchange (listener.calls, 0); }

    // Writes straight into the preset folder, replacing any earlier content; tests call
    // refreshUserPresets afterwards when the list must include the file.
    juce::File write (const juce::String& fileName, const juce::String& content)
    {
        auto file = home.presetFolder().getChildFile (fileName);
        file.replaceWithText (content);
        return file;
    }

    // Linear search on the exact name; returns -1 when no entry matches.
    int indexOf (const juce::String& name) const
    {
        const auto& list = manager.getUserPresets();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return (int) i;
        return -1;
    }

    // Names in list order, compared in the tests as one "|"-joined string so order and content are
    // checked together.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& entry : manager.getUserPresets())
            result.add (entry.name);
        return result;
    }

    // Declared before the processor, so it is built first and destroyed last;
    // FolderIsCreatedUnderTheApplicationDataFolder shows the manager's preset folder is this
    // home's.
    TestHome home;
    TarnvikOrvaneProcessor processor;
    // A reference into processor, so it is valid for exactly as long as the fixture.
    PresetManager& manager = processor.presetManager;
    CountingListener listener;
};

// Suffix a file needs to be listed; ListingOrderAndNames shows that other suffixes are skipped.
const juce::String ext = ".tarnvikpreset";

// ASCII text as UTF-16 with its byte-order mark, with `extraUnits` after the text.
juce::MemoryBlock utf16 (const juce::String& ascii, bool bigEndian, std::vector<juce::uint16> extraUnits = {})
{
    // The first unit is the byte-order mark; written in the chosen order it becomes FE FF for
    // big-endian or FF FE for little-endian.
    std::vector<juce::uint16> units{0xfeff};
    for (auto c : ascii)
        units.push_back ((juce::uint16) c);
    units.insert (units.end(), extraUnits.begin(), extraUnits.end());

    juce::MemoryBlock block;
    for (auto u : units)
    {
        // Example: '<' is 0x003C, written as 00 3C big-endian and 3C 00 little-endian.
        const unsigned char high = (unsigned char) (u >> 8), low = (unsigned char) (u & 0xff);
        block.append (bigEndian ? &high : &low, 1);
        block.append (bigEndian ? &low : &high, 1);
    }
    return block;
}
} // namespace

TEST (UserPresets, FolderIsCreatedUnderTheApplicationDataFolder)
{
    UserFixture f;
    // Building the processor alone leaves the folder existing.
    EXPECT_TRUE (f.home.presetFolder().isDirectory());
    EXPECT_EQ (PresetManager::getPresetFolder(), f.home.presetFolder());

    // After the folder is deleted, one refresh recreates it, lists nothing and notifies the
    // listener exactly once.
    f.home.presetFolder().deleteRecursively();
    f.manager.refreshUserPresets();
    EXPECT_TRUE (f.home.presetFolder().isDirectory());
    EXPECT_TRUE (f.manager.getUserPresets().empty());
    EXPECT_EQ (f.takeCalls(), 1);
}

// A HOME that is empty or relative names no folder: the presets must not land at the root of the
// file system, nor below whatever folder the host was started from.
TEST (UserPresets, AnEmptyOrRelativeHomeFallsBackToTheAccountsHome)
{
    // Both home values are passed to applicationDataFolderFor directly; TestHome only supplies
    // scratch paths here.
    TestHome home;
    const auto config = home.folder.getChildFile (".config");
    const auto account = home.folder.getChildFile ("account");
    const auto accountPath = account.getFullPathName();
    const auto homePath = home.folder.getFullPathName();
    const auto temp = UntrustedFiles::temporaryFolder();

    // Rows trace the rule: an absolute UTF-8 HOME gives HOME/.config; otherwise an absolute UTF-8
    // account home gives its .config; otherwise the temporary folder.
    const struct
    {
        const char* home;
        const char* accountHome;
        juce::File expected;
    } cases[] = {
        {homePath.toRawUTF8(), accountPath.toRawUTF8(), config},
        {"", accountPath.toRawUTF8(), account.getChildFile (".config")},
        {nullptr, accountPath.toRawUTF8(), account.getChildFile (".config")},
        {"relative/home", accountPath.toRawUTF8(), account.getChildFile (".config")},
        {"", nullptr, temp},
        {"", "", temp},
        {"", "relative", temp},
        // Not UTF-8: no string can hold it, and the framework's overruns its buffer on it.
        {"/home/\xe0", accountPath.toRawUTF8(), account.getChildFile (".config")},
        {nullptr, "/home/\xe0", temp},
    };

    // The streamed text names the failing row, with "(unset)" and "(none)" standing in so a null
    // pointer is never streamed.
    for (const auto& c : cases)
        EXPECT_EQ (PresetManager::applicationDataFolderFor (c.home, c.accountHome), c.expected)
            << (c.home != nullptr ? c.home : "(unset)") << " / "
            << (c.accountHome != nullptr ? c.accountHome : "(none)");
}

TEST (UserPresets, ListingOrderAndNames)
{
    UserFixture f;
    // The empty name makes a file that is only the extension, and it is listed under its full file
    // name.
    for (auto name : {"beta", "Alpha", "gamma", "A_", "Ab", "Kick 2", "Kick", "My.Bass", ""})
        f.write (juce::String (name) + ext, "<PARAMETERS/>");
    // The text file, the ".bak" file and the file inside "sub" must all stay out: only direct
    // children ending in the extension are listed.
    f.write ("notes.txt", "");
    f.write ("Other.tarnvikpreset.bak", "");
    f.home.presetFolder().getChildFile ("sub").createDirectory();
    f.home.presetFolder().getChildFile ("sub/Hidden" + ext).replaceWithText ("<PARAMETERS/>");

    f.manager.refreshUserPresets();
    // The order ignores case, puts '_' after letters (Ab, Alpha, A_) and puts a prefix first (Kick
    // before Kick 2); "My.Bass" loses only the final extension.
    EXPECT_EQ (f.names().joinIntoString ("|"), ".tarnvikpreset|Ab|Alpha|A_|beta|gamma|Kick|Kick 2|My.Bass");
    EXPECT_EQ (f.takeCalls(), 1);
    // Index 8 is the last entry, and it keeps its full path.
    EXPECT_EQ (f.manager.getUserPresets()[8].file, f.home.presetFolder().getChildFile ("My.Bass" + ext));

    // A strict "comes before" test: true one way and false the other for the same pair.
    EXPECT_TRUE (PresetManager::compareUserPresetFiles (juce::File ("/x/Ab" + ext), juce::File ("/x/A_" + ext)));
    EXPECT_FALSE (PresetManager::compareUserPresetFiles (juce::File ("/x/A_" + ext), juce::File ("/x/Ab" + ext)));
}

TEST (UserPresets, SavingTrimsAndWritesALegalFile)
{
    UserFixture f;
    // A factory preset is current first, so the save must show the switch to a user preset;
    // takeCalls drops the calls the load made.
    f.manager.loadFactoryPreset (7);
    f.takeCalls();

    // Spaces and the tab are trimmed from both ends before the file is named.
    f.manager.saveUserPreset ("   Bass Pump \t");
    const auto file = f.home.presetFolder().getChildFile ("Bass Pump" + ext);
    ASSERT_TRUE (file.existsAsFile());
    // One save produces two listener calls.
    EXPECT_EQ (f.takeCalls(), 2);
    EXPECT_EQ (f.manager.getCurrentUserIndex(), f.indexOf ("Bass Pump"));
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), -1);
    EXPECT_FALSE (f.manager.isModified());
    EXPECT_EQ (f.manager.getCurrentPresetName(), "Bass Pump");

    const auto text = file.loadFileAsString();
    // The file opens with the declaration and a CRLF, and removing every CRLF leaves no bare '\n',
    // so every line ends in CRLF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("tarnvikPresetName"), "Bass Pump");
    EXPECT_EQ (xml->getStringAttribute ("tarnvikPresetFormat"), "1");
    EXPECT_EQ (xml->getNumChildElements(), 11);

    // A leading '~' is an ordinary character of the name, not a home folder.
    f.manager.saveUserPreset ("~Pad");
    // The "./" prefix keeps the lookup relative to the preset folder, so it finds a file literally
    // named "~Pad".
    ASSERT_TRUE (f.home.presetFolder().getChildFile ("./~Pad" + ext).existsAsFile());
    EXPECT_EQ (f.manager.getCurrentUserIndex(), f.indexOf ("~Pad"));
    EXPECT_EQ (f.manager.getCurrentPresetName(), "~Pad");

    // Illegal characters leave the file name, the typed text stays the shown name until reloaded.
    f.manager.saveUserPreset ("Kick #1: tight");
    // Trace: removing '#' and ':' from "Kick #1: tight" leaves "Kick 1 tight" as the file name.
    ASSERT_TRUE (f.home.presetFolder().getChildFile ("Kick 1 tight" + ext).existsAsFile());
    EXPECT_EQ (f.manager.getCurrentPresetName(), "Kick #1: tight");
    EXPECT_EQ (f.manager.getCurrentUserIndex(), f.indexOf ("Kick 1 tight"));
    // After a reload the shown name comes from the list entry, which is the file's name.
    EXPECT_TRUE (f.manager.loadUserPreset (f.indexOf ("Kick 1 tight")));
    EXPECT_EQ (f.manager.getCurrentPresetName(), "Kick 1 tight");
}

TEST (UserPresets, DefaultsAreWrittenExactly)
{
    UserFixture f;
    // Saved with every parameter untouched, so the file must hold exactly the default values.
    f.manager.saveUserPreset ("Defaults");
    const auto xml = juce::parseXML (f.home.presetFolder().getChildFile ("Defaults" + ext));
    ASSERT_NE (xml, nullptr);
    expectDefaultsStoredExactly (*xml);
}

TEST (UserPresets, NamesThatLeaveNothingWriteNothing)
{
    UserFixture f;
    // A factory preset is made current first, so the later checks show no attempt replaced it.
    f.manager.loadFactoryPreset (2);
    f.takeCalls();

    // Each name is empty once illegal characters go and spaces are trimmed; for example " :*| "
    // leaves only spaces.
    for (auto name : {"", "   ", "???", " :*| "})
    {
        f.manager.saveUserPreset (name);
        EXPECT_EQ (f.takeCalls(), 0) << name;
    }
    // Nothing at all appears in the folder, neither a preset nor any other entry.
    EXPECT_EQ (f.home.presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 2);
    EXPECT_EQ (f.manager.getCurrentPresetName(), "Kick to Bass - Loose");
}

TEST (UserPresets, SavingAnExistingNameInAnyCaseReplacesIt)
{
    UserFixture f;
    // "Aaa" sorts first, so the replaced preset sits at index 1.
    f.write ("Aaa" + ext, "<PARAMETERS/>");
    f.manager.saveUserPreset ("Kick");
    setPlain (f.processor, ParamIDs::depth, 3.3f);
    // Only one entry remains, spelled as the newest save, and it holds the depth value set between
    // the two saves.
    f.manager.saveUserPreset ("KICK");

    EXPECT_EQ (f.names().joinIntoString ("|"), "Aaa|KICK");
    EXPECT_EQ (f.manager.getCurrentUserIndex(), 1);
    EXPECT_EQ (f.manager.getCurrentPresetName(), "KICK");

    // Depth is moved away first, so the reload proves that 3.3 came from the file.
    setPlain (f.processor, ParamIDs::depth, 20.0f);
    ASSERT_TRUE (f.manager.loadUserPreset (1));
    EXPECT_NEAR (f.processor.depthParam->load(), 3.3f, 1.0e-4f);
}

TEST (UserPresets, LoadingRefusesWrongFilesAndChangesNothing)
{
    UserFixture f;
    // Each file is wrong in one way: wrong root (and deleted after listing), nested root, not XML,
    // empty, a self-referencing entity, 100000 unclosed tags, an unclosed root, bytes that are not
    // UTF-8, and UTF-16 with an unpaired surrogate.
    f.write ("a" + ext, "<PARAM id=\"mix\" value=\"10\"/>");
    f.write ("b" + ext, "<Preset><PARAMETERS/></Preset>");
    f.write ("c" + ext, "not xml at all");
    f.write ("d" + ext, "");
    f.write ("e" + ext, "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"&x;\">]><PARAMETERS>&x;</PARAMETERS>");
    f.write ("f" + ext, juce::String::repeatedString ("<PARAMETERS>", 100000));
    f.write ("g" + ext, "<PARAMETERS><PARAM id=\"mix\" value=\"10\"/>");
    const std::string malformedUtf8 =
        "<PARAMETERS a=\"\xf0\xc3\xe3\xe3\"><PARAM id=\"mix\" value=\"10\"/></PARAMETERS>";
    f.home.presetFolder().getChildFile ("i" + ext).replaceWithData (malformedUtf8.data(), malformedUtf8.size());
    const auto unpairedSurrogate = utf16 ("<PARAMETERS/>", false, {0xd800});
    f.home.presetFolder().getChildFile ("h" + ext).replaceWithData (unpairedSurrogate.getData(),
                                                                    unpairedSurrogate.getSize());
    // The nine files are listed as indices 0 to 8.
    f.manager.refreshUserPresets();
    f.home.presetFolder().getChildFile ("a" + ext).deleteFile(); // gone after the listing

    // A factory preset plus a changed mix leaves a modified state that a failed load must keep.
    f.manager.loadFactoryPreset (6);
    setPlain (f.processor, ParamIDs::mix, 70.0f);
    f.takeCalls();
    const auto before = currentValues (f.processor);

    // Covers every listed file plus -1, 9 and 10, which fall outside the list.
    for (int i = -1; i <= 10; ++i)
        EXPECT_FALSE (f.manager.loadUserPreset (i)) << i;

    // Values, factory index, modified flag and listener count all stay as they were.
    expectValuesNear (currentValues (f.processor), before);
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 6);
    EXPECT_TRUE (f.manager.isModified());
    EXPECT_EQ (f.takeCalls(), 0);
}

TEST (UserPresets, LoadingAcceptsAnyLayoutAndEncoding)
{
    // The attributes come in reverse order (value before id), and the written form adds blank
    // lines, a comment and CRLF line ends.
    const juce::String body = "<PARAMETERS><PARAM value=\"55.5\" id=\"mix\"/></PARAMETERS>";
    const juce::String written =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS tarnvikPresetFormat=\"1\">\r\n"
        "  <!-- edited -->\r\n  <PARAM id=\"mix\" value=\"55.5\"/>\r\n</PARAMETERS>\r\n";
    // Optionally prefixes the UTF-8 byte-order mark EF BB BF.
    const auto utf8 = [] (const juce::String& text, bool byteOrderMark)
    {
        juce::MemoryBlock block;
        if (byteOrderMark)
            block.append ("\xef\xbb\xbf", 3);
        block.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return block;
    };

    // Only the big-endian file carries a declaration naming UTF-16; the little-endian one relies
    // on its byte-order mark alone.
    const std::pair<const char*, juce::MemoryBlock> files[] = {
        {"no declaration", utf8 (body, false)},
        {"as written, with a comment", utf8 (written, false)},
        {"UTF-8 byte-order mark", utf8 (written, true)},
        {"UTF-16 little-endian", utf16 (body, false)},
        {"UTF-16 big-endian", utf16 ("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + body, true)},
    };

    for (const auto& [what, content] : files)
    {
        // A fresh fixture per file, so the one file is always index 0.
        UserFixture f;
        f.home.presetFolder().getChildFile ("p" + ext).replaceWithData (content.getData(), content.getSize());
        f.manager.refreshUserPresets();

        ASSERT_TRUE (f.manager.loadUserPreset (0)) << what;
        EXPECT_FLOAT_EQ (f.processor.mixParam->load(), 55.5f) << what;
    }
}

TEST (UserPresets, PartialFilesSetDefaultsAndBecomeTheUserPreset)
{
    UserFixture f;
    // The root is lowercase, yet the test requires it to load.
    f.write ("empty" + ext, "<parameters/>");
    f.write ("mix only" + ext, "<PARAMETERS><PARAM id=\"mix\" value=\"55.5\"/></PARAMETERS>");
    f.manager.refreshUserPresets();
    setNonDefaults (f.processor);
    f.takeCalls();

    ASSERT_TRUE (f.manager.loadUserPreset (f.indexOf ("mix only")));
    auto expected = defaultValues();
    // Index 9 of these value lists is mix; every other value must fall back to its default.
    expected[9] = 55.5f;
    expectValuesNear (currentValues (f.processor), expected);
    // A successful load notifies the listener once.
    EXPECT_EQ (f.takeCalls(), 1);

    // The defaults are row 0's values, yet the loaded file is what is current.
    ASSERT_TRUE (f.manager.loadUserPreset (f.indexOf ("empty")));
    expectValuesNear (currentValues (f.processor), defaultValues());
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), -1);
    EXPECT_EQ (f.manager.getCurrentUserIndex(), f.indexOf ("empty"));
    EXPECT_EQ (f.manager.getCurrentPresetName(), "empty");

    // The first change that still matches row 0 makes the factory preset current.
    setPlain (f.processor, ParamIDs::mix, 99.9f);
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 0);
    EXPECT_EQ (f.manager.getCurrentUserIndex(), -1);
    EXPECT_EQ (f.manager.getCurrentPresetName(), "Default");
}

TEST (UserPresets, RefreshKeepsTheCurrentIndexAndName)
{
    UserFixture f;
    for (auto name : {"a", "b", "c"})
        f.write (juce::String (name) + ext, "<PARAMETERS/>");
    f.manager.refreshUserPresets();
    ASSERT_TRUE (f.manager.loadUserPreset (2));

    f.home.presetFolder().getChildFile ("a" + ext).deleteFile();
    f.home.presetFolder().getChildFile ("b" + ext).deleteFile();
    f.manager.refreshUserPresets();
    // Refresh keeps index 2 and the name even though the list now has one entry.
    EXPECT_EQ (f.manager.getUserPresets().size(), 1u);
    EXPECT_EQ (f.manager.getCurrentUserIndex(), 2);
    EXPECT_EQ (f.manager.getCurrentPresetName(), "c");
}

TEST (UserPresets, SaveDialogCompletion)
{
    // An alert window measures itself against the screen as it is built.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    UserFixture f;
    auto makeDialog = [] (const juce::String& text)
    {
        auto dialog = std::make_unique<juce::AlertWindow> (
            "Save Preset", "Enter a name for the preset:", juce::MessageBoxIconType::QuestionIcon);
        dialog->addTextEditor ("name", text, "Preset name:");
        return dialog;
    };

    auto dialog = makeDialog ("Cancelled");
    // Result 0 cancels: the dialog is released and nothing is written.
    f.manager.handleSaveDialogResult (0, dialog);
    EXPECT_EQ (dialog, nullptr);
    EXPECT_FALSE (f.home.presetFolder().getChildFile ("Cancelled" + ext).exists());

    dialog = makeDialog ("  Saved ");
    // Result 1 saves the trimmed text and releases the dialog.
    f.manager.handleSaveDialogResult (1, dialog);
    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (f.home.presetFolder().getChildFile ("Saved" + ext).existsAsFile());
    EXPECT_EQ (f.manager.getCurrentPresetName(), "Saved");

    dialog = makeDialog ("???");
    // A name that cleans to nothing writes nothing, but the dialog is still released.
    f.manager.handleSaveDialogResult (1, dialog);
    EXPECT_EQ (dialog, nullptr);

    std::unique_ptr<juce::AlertWindow> none;
    f.takeCalls();
    // A null dialog with result 1 triggers no listener call.
    f.manager.handleSaveDialogResult (1, none);
    EXPECT_EQ (f.takeCalls(), 0);
}

namespace
{
using FolderEntries::Kind;

// Sets mix to 12, so any successful load shows up as mix == 12.
const std::string mix12 = "<PARAMETERS><PARAM id=\"mix\" value=\"12\"/></PARAMETERS>";

// Same as UserFixture::names, for a manager built outside the fixture.
juce::StringArray namesOf (const PresetManager& manager)
{
    juce::StringArray result;
    for (const auto& entry : manager.getUserPresets())
        result.add (entry.name);
    return result;
}
} // namespace

// The first scan runs in the processor's constructor: inserting the plug-in into a project was
// enough to overrun a buffer on a name like these (they come from archives and other systems).
TEST (UserPresetEntries, NamesThatAreNotUtf8AreLeftOutAndKeptOnDisk)
{
    // No processor exists yet, so the test creates the folder itself.
    TestHome home;
    const auto folder = home.presetFolder();
    ASSERT_TRUE (folder.createDirectory());

    // Every stem is ill-formed UTF-8; the Latin-1 one differs from the valid "B\xc3\xa4sse" made
    // below only in how 'ä' is encoded.
    const std::string illFormed[] = {
        "\xe0",             // a lead byte alone: the framework sized it as empty and copied it whole
        "B\xe4sse",         // Latin-1
        "\xc0\xaf",         // overlong '/'
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\xf0\xc3\xe3\xe3", // what the framework's own check lets through
        "end\xc3",          // cut short
    };
    // The framework's own listing, which removes the home folder, must not see them either.
    struct Cleanup
    {
        // Runs on every exit, including an ASSERT returning early, and removes each entry by its
        // raw bytes.
        ~Cleanup()
        {
            for (const auto& stem : stems)
                FolderEntries::remove (folder, stem + ".tarnvikpreset");
        }
        const juce::File& folder;
        // Bound to an array of exactly 7, matching illFormed.
        const std::string (&stems)[7];
    } cleanup{folder, illFormed};

    for (const auto& stem : illFormed)
        ASSERT_TRUE (FolderEntries::make (folder, stem + ".tarnvikpreset", Kind::file, mix12));
    ASSERT_TRUE (FolderEntries::make (folder, "B\xc3\xa4sse.tarnvikpreset", Kind::file, mix12));
    ASSERT_TRUE (FolderEntries::make (folder, "Kick.tarnvikpreset", Kind::file, mix12));

    // Built after the entries exist; no refresh is called, so the names come from the listing made
    // while it was built.
    TarnvikOrvaneProcessor processor;
    auto& manager = processor.presetManager;
    EXPECT_EQ (namesOf (manager).joinIntoString ("|"), juce::CharPointer_UTF8 ("B\xc3\xa4sse|Kick"));

    // Mix is reset to 70 before each load, so each reading of 12 comes from that file.
    for (int i = 0; i < 2; ++i)
    {
        setPlain (processor, ParamIDs::mix, 70.0f);
        EXPECT_TRUE (manager.loadUserPreset (i));
        EXPECT_FLOAT_EQ (processor.mixParam->load(), 12.0f);
    }

    // Saving replaces other spellings of a name; these are no spelling of any.
    manager.saveUserPreset ("KICK");
    EXPECT_EQ (namesOf (manager).joinIntoString ("|"), juce::CharPointer_UTF8 ("B\xc3\xa4sse|KICK"));

    // Each ill-formed entry is still a regular file: never deleted or replaced. The hex dump names
    // the failing stem.
    for (const auto& stem : illFormed)
        EXPECT_EQ (FolderEntries::typeOf (folder, stem + ".tarnvikpreset"), (mode_t) S_IFREG)
            << juce::String::toHexString (stem.data(), (int) stem.size());
}

TEST (UserPresetEntries, OnlyRegularFilesAreListed)
{
    TestHome home;
    const auto folder = home.presetFolder();
    ASSERT_TRUE (folder.createDirectory());

    // Only "linked" and "plain" may be listed; links to devices, a dangling link, a FIFO and a
    // folder are left out.
    const std::pair<const char*, Kind> entries[] = {
        {"zero", Kind::linkToZero}, {"urandom", Kind::linkToRandom},  {"pipe", Kind::fifo},
        {"folder", Kind::folder},   {"dangling", Kind::danglingLink}, {"linked", Kind::linkToFile},
        {"plain", Kind::file},
    };
    for (const auto& [name, kind] : entries)
        ASSERT_TRUE (FolderEntries::make (folder, std::string (name) + ".tarnvikpreset", kind, mix12)) << name;

    TarnvikOrvaneProcessor processor;
    auto& manager = processor.presetManager;
    EXPECT_EQ (namesOf (manager).joinIntoString ("|"), "linked|plain");

    // A link to a regular preset is a preset.
    ASSERT_TRUE (manager.loadUserPreset (0));
    EXPECT_FLOAT_EQ (processor.mixParam->load(), 12.0f);
    EXPECT_EQ (manager.getCurrentPresetName(), "linked");
}

// Listing and loading are two moments: the entry is checked again on the descriptor that is read.
TEST (UserPresetEntries, AnEntrySwappedAfterTheListingIsRefusedAndChangesNothing)
{
    // Writes a small preset, then extends it to one byte over UntrustedXml::maxFileBytes.
    const auto overTheLimit = [] (const std::string& path)
    {
        FolderEntries::writeBytes (path, "<PARAMETERS/>");
        ::truncate (path.c_str(), (off_t) UntrustedXml::maxFileBytes + 1); // sparse: no time, no disk
        return true;
    };

    // Each swap puts something else under the listed name.
    const std::pair<const char*, std::function<bool (const juce::File&, const std::string&)>> swaps[] = {
        {"a FIFO", [] (auto& f, auto& n) { return FolderEntries::make (f, n, Kind::fifo); }},
        {"a link to /dev/zero", [] (auto& f, auto& n) { return FolderEntries::make (f, n, Kind::linkToZero); }},
        {"a link to /dev/urandom", [] (auto& f, auto& n) { return FolderEntries::make (f, n, Kind::linkToRandom); }},
        {"a folder", [] (auto& f, auto& n) { return FolderEntries::make (f, n, Kind::folder); }},
        {"a file over the size limit", [&] (auto& f, auto& n) { return overTheLimit (FolderEntries::pathOf (f, n)); }},
    };

    for (const auto& [what, swap] : swaps)
    {
        TestHome home;
        const auto folder = home.presetFolder();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (FolderEntries::make (folder, "p.tarnvikpreset", Kind::file, mix12));

        // The listing is taken here, before the swap, so index 0 still names the entry.
        UnchangingProcessor u;
        ASSERT_EQ (u.p.presetManager.getUserPresets().size(), 1u);
        // Remove, then swap, so the entry on disk differs from what was listed.
        FolderEntries::remove (folder, "p.tarnvikpreset");
        ASSERT_TRUE (swap (folder, "p.tarnvikpreset")) << what;

        // The load must fail and change neither the values nor the current preset.
        EXPECT_FALSE (u.p.presetManager.loadUserPreset (0)) << what;
        u.expectUnchanged (what);
        u.expectPresetUnchanged();
    }
}

// A preset is written beside its name and renamed into place: nothing is ever written through a
// link, and what is not a file is left alone, so saving cannot block on a FIFO or feed a device.
TEST (UserPresetEntries, SavingOverAnEntryThatIsNotAFile)
{
    const struct
    {
        // Entry kind made on disk, its name, the name typed for the save, and whether a regular
        // file must result.
        Kind kind;
        const char* entry;
        const char* typed;
        bool saved;
    } cases[] = {
        {Kind::fifo, "Pipe", "Pipe", false},
        {Kind::folder, "Dir", "Dir", false},
        {Kind::fifo, "pipe", "PIPE", true}, // a FIFO is no other spelling of a preset's name
        {Kind::linkToFile, "Linked", "Linked", true},
        {Kind::linkToZero, "Zero", "Zero", true},
        {Kind::danglingLink, "Dangling", "Dangling", true},
    };

    for (const auto& c : cases)
    {
        TestHome home;
        const auto folder = home.presetFolder();
        ASSERT_TRUE (folder.createDirectory());
        const std::string entry = c.entry + std::string (".tarnvikpreset");
        const std::string typed = c.typed + std::string (".tarnvikpreset");
        ASSERT_TRUE (FolderEntries::make (folder, entry, c.kind, mix12));
        // Recorded to check that an entry under a different spelling keeps its type.
        const auto typeBefore = FolderEntries::typeOf (folder, entry);

        UnchangingProcessor u;
        u.p.presetManager.saveUserPreset (c.typed);

        if (c.saved)
        {
            // Even where a link stood, the saved entry is a regular file, so the link was replaced
            // rather than written through.
            EXPECT_EQ (FolderEntries::typeOf (folder, typed), (mode_t) S_IFREG) << c.entry;
            EXPECT_EQ (u.p.presetManager.getCurrentPresetName(), c.typed);
            // Reloading the new file gives back the values from before the save.
            ASSERT_TRUE (u.p.presetManager.loadUserPreset (u.p.presetManager.getCurrentUserIndex())) << c.entry;
            expectValuesNear (currentValues (u.p), u.before, c.entry);
        }
        else
        {
            u.expectUnchanged (c.entry);
            u.expectPresetUnchanged();
        }

        // Only when the typed name differs does the original entry stay beside the new file.
        if (entry != typed)
        {
            EXPECT_EQ (FolderEntries::typeOf (folder, entry), typeBefore) << c.entry;
        }

        // The file a link pointed to keeps its contents.
        if (c.kind == Kind::linkToFile)
        {
            // The link's target lies in the folder's parent as the entry name plus ".target", and
            // it must still hold mix12.
            EXPECT_EQ (folder.getParentDirectory().getChildFile (entry + ".target").loadFileAsString().toStdString(),
                       mix12);
        }
    }
}
