// Saving a user preset never loses one: what loads is saved in a form that loads again, a save cut
// short leaves the old file as it was and changes nothing, and every name that fits the file system
// saves.
#include "io/UntrustedXml.h"
#include "support/ExpandingTexts.h"
#include "support/FolderEntries.h"
#include "support/ProcessorValues.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/SmallFileSystem.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
const juce::String ext = ".tarnvikpreset";

juce::String repeated (const char* utf8, int count)
{
    return juce::String::repeatedString (juce::String::fromUTF8 (utf8), count);
}

int indexOf (const PresetManager& manager, const juce::String& name)
{
    const auto& list = manager.getUserPresets();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return (int) i;
    return -1;
}

// The tree without the two attributes that a save sets.
juce::ValueTree withoutPresetAttributes (juce::ValueTree tree)
{
    tree.removeProperty ("tarnvikPresetName", nullptr);
    tree.removeProperty ("tarnvikPresetFormat", nullptr);
    return tree;
}
} // namespace

// For each kind of text that is written wider than it is read: the largest preset file that loads and
// then saves under a new name (a long one, itself written wider) loads again in a new instance with the
// same values and the same kept attributes, and so does the state saved from it. One piece more, and
// the save fails whole.
TEST (PresetSaving, WhatLoadsIsSavedUnderANewNameAndLoadsAgain)
{
    const auto newName = repeated ("\xe4\xb8\xad", 100);

    for (const auto& kind : ExpandingTexts::kinds())
    {
        TestHome home;
        TarnvikOrvaneProcessor p;
        auto& manager = p.presetManager;
        const auto folder = PresetManager::getPresetFolder();
        const auto source = folder.getChildFile (juce::String ("source") + ext);

        const auto loads = [&] (size_t count)
        {
            const auto text = ExpandingTexts::parameters (kind, count);
            source.replaceWithData (text.data(), text.size());
            manager.refreshUserPresets();
            setPlain (p, ParamIDs::mix, 10.0f);
            return manager.loadUserPreset (indexOf (manager, "source")) && p.mixParam->load() == 42.0f;
        };
        const auto savesAfterLoading = [&] (size_t count)
        {
            for (const auto& entry : manager.getUserPresets())
                if (entry.file != source)
                    entry.file.deleteFile();
            if (! loads (count))
                return false;
            manager.saveUserPreset (newName);
            return manager.getCurrentPresetName() == newName;
        };

        const auto refused = UntrustedXml::maxTextBytes / kind.piece.size() + 1;
        const auto largestLoaded = ExpandingTexts::largestTaken (loads, refused);
        const auto largestSaved = ExpandingTexts::largestTaken (savesAfterLoading, largestLoaded + 1);
        ASSERT_GT (largestSaved, 0u) << kind.name;

        // The state of the largest file that loads is taken by a new instance: a state wraps the tree
        // in a root element, which can make it longer than the file.
        ASSERT_TRUE (loads (largestLoaded)) << kind.name;
        {
            const auto state = saveState (p);
            TarnvikOrvaneProcessor restored;
            restored.setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_FLOAT_EQ (restored.mixParam->load(), 42.0f) << kind.name;
        }

        // One piece more than saves: it still loads (the name is what no longer fits), and the save
        // writes nothing and changes nothing.
        if (largestSaved < largestLoaded)
        {
            ASSERT_FALSE (savesAfterLoading (largestSaved + 1)) << kind.name;
            const auto entriesBefore = FolderEntries::namesIn (folder);
            const auto index = manager.getCurrentUserIndex();
            CountingListener listener;
            manager.addListener (&listener);
            manager.saveUserPreset (newName);
            manager.removeListener (&listener);
            EXPECT_EQ (listener.calls, 0) << kind.name;
            EXPECT_EQ (manager.getCurrentUserIndex(), index) << kind.name;
            EXPECT_EQ (manager.getCurrentPresetName(), "source") << kind.name;
            EXPECT_EQ (FolderEntries::namesIn (folder), entriesBefore) << kind.name;
        }

        ASSERT_TRUE (savesAfterLoading (largestSaved)) << kind.name;
        const auto saved = manager.getUserPresets()[(size_t) manager.getCurrentUserIndex()].file;
        EXPECT_LE (saved.getSize(), UntrustedXml::maxFileBytes) << kind.name;

        TarnvikOrvaneProcessor again;
        ASSERT_TRUE (
            again.presetManager.loadUserPreset (indexOf (again.presetManager, saved.getFileNameWithoutExtension())))
            << kind.name;
        EXPECT_FLOAT_EQ (again.mixParam->load(), 42.0f) << kind.name;
        EXPECT_EQ (again.apvts.copyState().getProperty ("tarnvikPresetName").toString(), newName) << kind.name;
        EXPECT_TRUE (withoutPresetAttributes (again.apvts.copyState()).isEquivalentTo (p.apvts.copyState()))
            << kind.name;

        const auto state = saveState (again);
        TarnvikOrvaneProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (restored.mixParam->load(), 42.0f) << kind.name;
        EXPECT_TRUE (restored.apvts.copyState().isEquivalentTo (again.apvts.copyState())) << kind.name;

        // One piece more than loads is refused and changes nothing.
        const auto over = ExpandingTexts::parameters (kind, largestLoaded + 1);
        source.replaceWithData (over.data(), over.size());
        UnchangingProcessor check;
        check.p.presetManager.refreshUserPresets();
        check.listener.calls = 0;
        EXPECT_FALSE (check.p.presetManager.loadUserPreset (indexOf (check.p.presetManager, "source"))) << kind.name;
        check.expectUnchanged (kind.name);
        check.expectPresetUnchanged();
    }

    // The file of 120 KB whose tree carries 60,000 "ä": saved again it would be 360 KB.
    TestHome home;
    const auto text = ExpandingTexts::parameters (ExpandingTexts::kinds()[0], 60000);
    ASSERT_GT (text.size(), 120000u);
    ASSERT_TRUE (home.presetFolder().createDirectory());
    ASSERT_TRUE (home.presetFolder().getChildFile ("wide" + ext).replaceWithData (text.data(), text.size()));
    UnchangingProcessor check;
    check.p.presetManager.refreshUserPresets();
    check.listener.calls = 0;
    EXPECT_FALSE (check.p.presetManager.loadUserPreset (0));
    check.expectUnchanged ("60,000 two-byte characters");
    check.expectPresetUnchanged();
}

namespace
{
// A good preset "Good" that was loaded and then changed; saving over it must fail whole.
void expectCutSaveChangesNothing (const std::function<void (const std::function<void()>& save)>& cutShort,
                                  const juce::String& goodText, const char* what)
{
    TarnvikOrvaneProcessor p;
    auto& manager = p.presetManager;
    const auto folder = PresetManager::getPresetFolder();
    const auto good = folder.getChildFile ("Good" + ext);

    if (goodText.isEmpty())
        manager.saveUserPreset ("Good");
    else
        ASSERT_TRUE (good.replaceWithText (goodText)) << what;

    manager.refreshUserPresets();
    ASSERT_TRUE (manager.loadUserPreset (indexOf (manager, "Good"))) << what;
    setPlain (p, ParamIDs::mix, 7.0f);

    const auto goodBytes = FolderEntries::contentsOf (good);
    const auto entriesBefore = FolderEntries::namesIn (folder);
    const auto indexBefore = manager.getCurrentUserIndex();
    CountingListener listener;
    manager.addListener (&listener);

    cutShort (
        [&]
        {
            manager.saveUserPreset ("Good");
            manager.saveUserPreset ("Fresh");
        });

    manager.removeListener (&listener);
    EXPECT_EQ (FolderEntries::contentsOf (good), goodBytes) << what;
    EXPECT_EQ (FolderEntries::namesIn (folder), entriesBefore) << what;
    EXPECT_EQ (listener.calls, 0) << what;
    EXPECT_EQ (manager.getCurrentUserIndex(), indexBefore) << what;
    EXPECT_EQ (manager.getCurrentFactoryIndex(), -1) << what;
    EXPECT_EQ (manager.getCurrentPresetName(), "Good") << what;
    EXPECT_TRUE (manager.isModified()) << what;

    // The old preset still loads, with its own values.
    EXPECT_TRUE (manager.loadUserPreset (indexOf (manager, "Good"))) << what;
    EXPECT_NE (p.mixParam->load(), 7.0f) << what;
}
} // namespace

TEST (PresetSaving, ASaveCutShortByAFileSizeLimitLeavesTheOldPreset)
{
    TestHome home;
    expectCutSaveChangesNothing (
        [] (const std::function<void()>& save)
        {
            ScopedFileSizeLimit limit (256);
            save();
        },
        {}, "file size limit");
}

TEST (PresetSaving, ASaveCutShortByAFullDiskLeavesTheOldPreset)
{
    TestHome home;
    ASSERT_TRUE (home.presetFolder().createDirectory());

    // Four pages: the good preset takes two, a filler one, so a new version of the same size
    // finds one page free.
    SmallFileSystem small (home.presetFolder(), 16 * 1024);
    if (! small.isMounted())
        GTEST_SKIP() << "no small file system to fill: " << small.error;

    const auto goodText = "<PARAMETERS pad=\"" + juce::String::repeatedString ("p", 5000)
                          + "\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>";
    const std::string filler (4096, 'f');
    ASSERT_TRUE (home.presetFolder().getChildFile ("filler").replaceWithData (filler.data(), filler.size()));

    expectCutSaveChangesNothing ([] (const std::function<void()>& save) { save(); }, goodText, "full disk");
}

// A name saves when its file name fits the file system's 255 bytes, however near the limit it is; a
// longer one is cut at a character boundary until it fits. The preset's own name stays as typed.
TEST (PresetSaving, EveryNameThatFitsSavesAndLongerOnesAreCut)
{
    const struct
    {
        const char* character;
        int typed, kept;
    } cases[] = {
        {"\xc3\xa4", 118, 118},        // 236 + 14 = 250 bytes
        {"\xc3\xa9", 115, 115},        //
        {"\xc3\xa4", 121, 120},        // 242 + 14 = 256: one character less
        {"\xe4\xb8\xad", 77, 77},      //
        {"\xe4\xb8\xad", 100, 80},     // 300 bytes, cut to 240
        {"\xf0\x9f\x98\x80", 100, 60}, // four-byte characters, cut to 240
        {"x", 200, 128},               // the framework's own cut at 128 characters
    };

    for (const auto& c : cases)
    {
        TestHome home;
        TarnvikOrvaneProcessor p;
        const auto typed = repeated (c.character, c.typed);
        const auto what = juce::String (c.typed) + " x " + juce::String::fromUTF8 (c.character);

        setPlain (p, ParamIDs::mix, 33.0f);
        p.presetManager.saveUserPreset (typed);

        const auto files = PresetManager::getPresetFolder().findChildFiles (juce::File::findFiles, false, "*");
        ASSERT_EQ (files.size(), 1) << what;
        EXPECT_EQ (files[0].getFileNameWithoutExtension(), repeated (c.character, c.kept)) << what;
        EXPECT_LE (files[0].getFileName().getNumBytesAsUTF8(), 255u) << what;
        EXPECT_EQ (p.presetManager.getCurrentPresetName(), typed) << what;
        EXPECT_EQ (p.presetManager.getCurrentUserIndex(), 0) << what;
        EXPECT_EQ (juce::parseXML (files[0])->getStringAttribute ("tarnvikPresetName"), typed) << what;

        setPlain (p, ParamIDs::mix, 70.0f);
        ASSERT_TRUE (p.presetManager.loadUserPreset (0)) << what;
        EXPECT_FLOAT_EQ (p.mixParam->load(), 33.0f) << what;
    }

    // "a" before 100 three-byte characters: cut to exactly 255 bytes, never inside a character.
    TestHome home;
    TarnvikOrvaneProcessor p;
    p.presetManager.saveUserPreset ("a" + repeated ("\xe4\xb8\xad", 100));
    ASSERT_EQ (p.presetManager.getUserPresets().size(), 1u);
    EXPECT_EQ (p.presetManager.getUserPresets()[0].file.getFileName().getNumBytesAsUTF8(), 255u);
}
