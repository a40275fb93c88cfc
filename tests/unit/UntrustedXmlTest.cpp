// The untrusted-XML path: text that ends inside a reference, or holds one that the
// framework's parser reads wrongly, is refused before it reaches the parser, and refusing it changes
// nothing; what loaded before still loads. The fuzz campaign runs the same fixtures under the
// sanitizers.
#include "plugin/UntrustedXml.h"
#include "support/ProcessorValues.h"
#include "support/TestHome.h"
#include "support/XmlFixtures.h"

#include <gtest/gtest.h>

namespace
{
// Every text that must change nothing as a state block or a preset file.
std::vector<XmlFixtures::Fixture> unchanging()
{
    auto list = XmlFixtures::refused();
    const auto& more = XmlFixtures::endingEarly();
    list.insert (list.end(), more.begin(), more.end());
    return list;
}

std::vector<float> mix42()
{
    auto v = defaultValues();
    v[9] = 42.0f;
    return v;
}
} // namespace

TEST (UntrustedXml, RefusesTextThatEndsInsideOrHoldsAnIncompleteReference)
{
    for (const auto& f : XmlFixtures::refused())
    {
        EXPECT_EQ (UntrustedXml::parseUtf8 (f.text.data(), f.text.size()), nullptr) << f.what;
        EXPECT_EQ (UntrustedXml::parse (juce::String::fromUTF8 (f.text.data(), (int) f.text.size())), nullptr)
            << f.what;
    }
}

TEST (UntrustedXml, RefusesOnlyTheReferencesThemselves)
{
    const auto complete = [] (const char* text)
    { return UntrustedXml::referencesAreComplete (juce::String::fromUTF8 (text)); };

    EXPECT_TRUE (complete (""));
    EXPECT_TRUE (complete ("no reference at all"));
    EXPECT_TRUE (complete ("&a; &_b-1.c:d; &\xc3\xa4; &#1; &#x10FFFF; &#X10ffff; &#1114111; &#xFFFF;"));
    EXPECT_TRUE (complete ("<!-- & &a &; -->"));
    EXPECT_TRUE (complete ("<![CDATA[ & &a &; ]]>"));
    EXPECT_TRUE (complete ("<!-- ]]> & --> <![CDATA[ --> & ]]>"));

    for (const auto* text : {"&",
                             "&;",
                             "&a",
                             "&a b;",
                             "&1a;",
                             "&-a;",
                             "&.a;",
                             "&#",
                             "&#;",
                             "&#x",
                             "&#x;",
                             "&#X",
                             "&#12",
                             "&#x1",
                             "&#1 ;",
                             "&#x 1;",
                             "&#1a;",
                             "&#0;",
                             "&#x0;",
                             "&#xd800;",
                             "&#xDFFF;",
                             "&#x110000;",
                             "&#x000000001;",
                             "&#0000000000001;",
                             "<!-- &#x -->",
                             "<!-- &#0; -->",
                             "<!-- &<a>; -->",
                             "<![CDATA[&#]]>",
                             "&<a>;",
                             "<!-- --> &",
                             "<![CDATA[ ]]> &"})
        EXPECT_FALSE (complete (text)) << text;
}

TEST (UntrustedXml, AcceptedTextsParseAsTheFrameworkParsesThem)
{
    for (const auto& f : XmlFixtures::accepted())
    {
        const auto xml = UntrustedXml::parseUtf8 (f.text.data(), f.text.size());
        ASSERT_NE (xml, nullptr) << f.what;
        const auto framework = juce::parseXML (juce::String::fromUTF8 (f.text.data(), (int) f.text.size()));
        ASSERT_NE (framework, nullptr) << f.what;
        EXPECT_TRUE (xml->isEquivalentTo (framework.get(), false)) << f.what;
    }

    const auto xml =
        UntrustedXml::parseUtf8 (XmlFixtures::accepted()[0].text.data(), XmlFixtures::accepted()[0].text.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), "&<>\"'");
    EXPECT_EQ (xml->getStringAttribute ("b"), "&amp;");
}

TEST (UntrustedXml, RefusedStateBlocksChangeNothing)
{
    UnchangingProcessor check;
    auto& p = check.p;
    ASSERT_TRUE (p.presetManager.isModified());

    std::vector<std::pair<std::string, juce::MemoryBlock>> blocks;
    // The block as libFuzzer minimised it: a length field far beyond the block, no NUL.
    const unsigned char minimisedBlock[] = {0x56, 0x43, 0x32, 0x21, 0x64, 0x00, 0x04,
                                            0x00, 0x3c, 0x41, 0x3e, 0x26, 0x23, 0x58};
    blocks.push_back ({"minimised state block", juce::MemoryBlock (minimisedBlock, sizeof (minimisedBlock))});

    for (const auto& f : unchanging())
    {
        blocks.push_back ({f.what, rawStateBlock (f.text)});
        blocks.push_back (
            {std::string (f.what) + ", no NUL, long length field", rawStateBlock (f.text, 0x40064u, false)});
    }

    for (const auto& [what, block] : blocks)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
        check.expectUnchanged (what);
    }

    check.expectPresetUnchanged();
}

TEST (UntrustedXml, RefusedPresetFilesChangeNothing)
{
    TestHome home;
    TarnvikOrvaneProcessor p;
    auto& manager = p.presetManager;
    const auto fixtures = unchanging();

    for (size_t i = 0; i < fixtures.size(); ++i)
    {
        const auto& text = fixtures[i].text;
        // Zero-padded so that the listing keeps the table's order.
        const auto name = juce::String (1000 + (int) i) + PresetManager::presetFileExtension;
        ASSERT_TRUE (home.presetFolder().getChildFile (name).replaceWithData (text.data(), text.size()));
    }

    manager.refreshUserPresets();
    ASSERT_EQ (manager.getUserPresets().size(), fixtures.size());

    manager.loadFactoryPreset (6);
    setPlain (p, ParamIDs::mix, 70.0f);
    const auto before = currentValues (p);
    const auto stateBefore = saveState (p);
    CountingListener listener;
    manager.addListener (&listener);

    for (size_t i = 0; i < fixtures.size(); ++i)
    {
        EXPECT_FALSE (manager.loadUserPreset ((int) i)) << fixtures[i].what;
        expectValuesNear (currentValues (p), before, fixtures[i].what);
    }

    EXPECT_EQ (saveState (p), stateBefore);
    EXPECT_EQ (manager.getCurrentFactoryIndex(), 6);
    EXPECT_EQ (manager.getCurrentUserIndex(), -1);
    EXPECT_TRUE (manager.isModified());
    EXPECT_EQ (listener.calls, 0);
    manager.removeListener (&listener);
}

TEST (UntrustedXml, AcceptedTextsStillLoadAsStateAndAsPresetFile)
{
    for (const auto& f : XmlFixtures::accepted())
    {
        TarnvikOrvaneProcessor p;
        setNonDefaults (p);
        const auto block = rawStateBlock (f.text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        expectValuesNear (currentValues (p), mix42(), f.what);

        TestHome home;
        TarnvikOrvaneProcessor q;
        setNonDefaults (q);
        ASSERT_TRUE (home.presetFolder()
                         .getChildFile ("p" + PresetManager::presetFileExtension)
                         .replaceWithData (f.text.data(), f.text.size()));
        q.presetManager.refreshUserPresets();
        EXPECT_TRUE (q.presetManager.loadUserPreset (0)) << f.what;
        expectValuesNear (currentValues (q), mix42(), f.what);
    }
}

// The plug-in writes references itself: the framework escapes '&', '<', '>' and '"' by name and
// every other character outside printable ASCII as a decimal reference. Its own files and states
// load again.
TEST (UntrustedXml, PresetFilesAndStatesThePlugInWritesLoadAgain)
{
    TestHome home;
    const auto name = juce::String::fromUTF8 ("Kick & Bass <\xc3\xa4> \"1\" 'x' \x01\t\xf0\x9f\x98\x80 ;&#x");

    TarnvikOrvaneProcessor source;
    setNonDefaults (source);
    source.presetManager.saveUserPreset (name);
    const auto index = source.presetManager.getCurrentUserIndex();
    ASSERT_GE (index, 0);

    const auto fileText = source.presetManager.getUserPresets()[(size_t) index].file.loadFileAsString();
    EXPECT_TRUE (fileText.contains ("&amp;") && fileText.contains ("&#1;") && fileText.contains ("&#228;")) << fileText;

    TarnvikOrvaneProcessor loader;
    loader.presetManager.refreshUserPresets();
    ASSERT_TRUE (loader.presetManager.loadUserPreset (index));
    expectValuesNear (currentValues (loader), nonDefaultValues(), "preset file");

    // The file's attributes now travel with the state.
    const auto block = saveState (loader);
    TarnvikOrvaneProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    expectValuesNear (currentValues (restored), nonDefaultValues(), "state");
    EXPECT_EQ (restored.apvts.copyState().getProperty ("tarnvikPresetName").toString(), name);
}
