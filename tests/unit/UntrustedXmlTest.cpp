// The untrusted-XML path: text that ends inside a reference, holds one that the framework's parser
// reads wrongly, or is not well-formed is refused, and refusing it changes nothing; what loaded
// before still loads. The fuzz campaign runs the same fixtures under the sanitizers.
#include "io/UntrustedXml.h"
#include "support/ProcessorValues.h"
#include "support/ScopedNumericLocale.h"
#include "support/TestHome.h"
#include "support/XmlFixtures.h"

#include <gtest/gtest.h>

namespace
{
// Every text that must change nothing as a state block or a preset file.
std::vector<XmlFixtures::Fixture> unchanging()
{
    auto list = XmlFixtures::refused();
    // endingEarly and large return references, so their addresses can be taken. Their entries are
    // appended after the refused fixtures, in order.
    for (const auto* more : {&XmlFixtures::endingEarly(), &XmlFixtures::large()})
        list.insert (list.end(), more->begin(), more->end());
    return list;
}

// Index 9 of the defaults set to 42 is the exact set of values that every accepted fixture must
// load to.
std::vector<float> mix42()
{
    auto v = defaultValues();
    v[9] = 42.0f;
    return v;
}
} // namespace

TEST (UntrustedXml, RefusesWhatItDoesNotRead)
{
    for (const auto& f : XmlFixtures::refused())
        EXPECT_FALSE (UntrustedXml::parseUtf8 (f.text.data(), f.text.size()).isValid()) << f.what;
}

TEST (UntrustedXml, ReadsEveryCompleteReferenceAndNoOther)
{
    // Each reference is tried both as element text and as an attribute value. The two must agree,
    // and parses reports true only when both succeed.
    const auto parses = [] (const std::string& reference)
    {
        const auto inText = "<P>" + reference + "</P>", inValue = "<P a=\"" + reference + "\"/>";
        const bool text = UntrustedXml::parseUtf8 (inText.data(), inText.size()).isValid();
        const bool value = UntrustedXml::parseUtf8 (inValue.data(), inValue.size()).isValid();
        EXPECT_EQ (text, value) << reference;
        return text && value;
    };

    // These are accepted: names such as &a; that start with a letter or underscore and go on with
    // letters, digits, '-', '.' or ':', and decimal or hex references up to 0x10FFFF. So are the
    // predefined entities in other letter cases, and leading zeros up to twelve decimal or eight
    // hex digits.
    for (const auto* reference :
         {"", "no reference at all", "&a; &_b-1.c:d; &#1; &#x10FFFF; &#X10ffff; &#1114111; &#xFFFF;",
          "&AMP;&Quot;&aPoS;&LT;&gT;", "&#000000000065;&#x00000041;"})
        EXPECT_TRUE (parses (reference)) << reference;

    // These are refused: a lone or unterminated '&', an empty name, a space inside, and names
    // whose first byte is a digit, '-', '.' or outside ASCII. So are references that are empty or
    // not numeric, code point zero, surrogates, values past 0x10FFFF, thirteen decimal or nine hex
    // digits, and markup inside a reference.
    for (const auto* reference : {"&",
                                  "&;",
                                  "&a",
                                  "&a b;",
                                  "&1a;",
                                  "&-a;",
                                  "&.a;",
                                  "&\xc3\xa4;",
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
                                  "&<a>;"})
        EXPECT_FALSE (parses (reference)) << reference;
}

namespace
{
// Text children are removed at every depth, so the comparison below covers only elements and
// attributes.
void removeText (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeText (*child);
}

// The framework's own comparison of two blocks hands memcmp the null data of an empty block, which
// UndefinedBehaviorSanitizer reports; the bytes are compared as text instead.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return {static_cast<const char*> (block.getData()), block.getSize()};
}
} // namespace

// Where the framework's parser reads a text safely, the tree read here is the tree that its parser
// and ValueTree::fromXml build.
TEST (UntrustedXml, AcceptedTextsReadAsTheFrameworkReadsThem)
{
    // The at-the-limits fixtures must match the framework as well as the ordinary accepted ones.
    auto texts = XmlFixtures::accepted();
    texts.insert (texts.end(), XmlFixtures::atTheLimits().begin(), XmlFixtures::atTheLimits().end());

    for (const auto& f : texts)
    {
        const auto tree = UntrustedXml::parseUtf8 (f.text.data(), f.text.size());
        ASSERT_TRUE (tree.isValid()) << f.what;
        // The framework's parseXML reads the same bytes, turned into a String from UTF-8 with the
        // same length.
        const auto framework = juce::parseXML (juce::String::fromUTF8 (f.text.data(), (int) f.text.size()));
        ASSERT_NE (framework, nullptr) << f.what;
        removeText (*framework);
        // Once its text nodes are gone, the framework's element, turned into a ValueTree by
        // fromXml, must be equivalent to the tree parseUtf8 built.
        EXPECT_TRUE (tree.isEquivalentTo (juce::ValueTree::fromXml (*framework))) << f.what;
    }

    const auto tree =
        UntrustedXml::parseUtf8 (XmlFixtures::accepted()[0].text.data(), XmlFixtures::accepted()[0].text.size());
    EXPECT_EQ (tree.getProperty ("a").toString(), "&<>\"'");
    EXPECT_EQ (tree.getProperty ("b").toString(), "&amp;");

    // Binary properties, in the framework's own base64 form; one that names a property twice is refused.
    const char bytes[] = {0, 1, (char) 0xff};
    const auto encoded = juce::MemoryBlock (bytes, sizeof (bytes)).toBase64Encoding().toStdString();
    // a holds the three bytes in the framework's own encoding. b's value is not in the form
    // toBase64Encoding produces, so it stays a string under its full attribute name.
    const auto base64 = "<P base64:a=\"" + encoded + "\" base64:b=\"AAH/\"/>";
    const auto binary = UntrustedXml::parseUtf8 (base64.data(), base64.size());
    ASSERT_NE (binary.getProperty ("a").getBinaryData(), nullptr);
    EXPECT_EQ (bytesOf (*binary.getProperty ("a").getBinaryData()), std::string (bytes, sizeof (bytes)));
    EXPECT_EQ (binary.getProperty ("base64:b").toString(), "AAH/");
    // A plain a and a base64:a both name property a. The element is refused rather than one value
    // overwriting the other.
    const auto twice = "<P a=\"1\" base64:a=\"" + encoded + "\"/>";
    EXPECT_FALSE (UntrustedXml::parseUtf8 (twice.data(), twice.size()).isValid());

    // Every size the framework writes reads back, though a stated size is held to what its
    // characters can carry.
    for (const size_t size : {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 1001})
    {
        juce::MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            block[i] = (char) (i * 37 + 11);
        const auto text = "<P base64:a=\"" + block.toBase64Encoding().toStdString() + "\"/>";
        const auto read = UntrustedXml::parseUtf8 (text.data(), text.size());
        ASSERT_NE (read.getProperty ("a").getBinaryData(), nullptr) << size;
        EXPECT_EQ (bytesOf (*read.getProperty ("a").getBinaryData()), bytesOf (block)) << size;
    }
}

TEST (UntrustedXml, RefusedStateBlocksChangeNothing)
{
    UnchangingProcessor check;
    auto& p = check.p;
    // The check starts with the preset manager marked modified, and that state is part of what
    // every refused block must leave alone.
    ASSERT_TRUE (p.presetManager.isModified());

    std::vector<std::pair<std::string, juce::MemoryBlock>> blocks;
    // The block as libFuzzer minimised it: a length field far beyond the block, no NUL.
    const unsigned char minimisedBlock[] = {0x56, 0x43, 0x32, 0x21, 0x64, 0x00, 0x04,
                                            0x00, 0x3c, 0x41, 0x3e, 0x26, 0x23, 0x58};
    blocks.push_back ({"minimised state block", juce::MemoryBlock (minimisedBlock, sizeof (minimisedBlock))});

    for (const auto& f : unchanging())
    {
        // Each text goes in twice: as an ordinary state block, and as one with no terminating NUL
        // whose length field is set to 0x40064, well past the block's end.
        blocks.push_back ({f.what, rawStateBlock (f.text)});
        blocks.push_back (
            {std::string (f.what) + ", no NUL, long length field", rawStateBlock (f.text, 0x40064u, false)});
    }

    for (const auto& [what, block] : blocks)
    {
        // Every block goes to the same processor in turn, and the check runs right after each. A
        // change left by any one block is caught at that block.
        p.setStateInformation (block.getData(), (int) block.getSize());
        check.expectUnchanged (what);
    }

    // The preset state is checked once at the end, after all blocks have been tried.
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
    // Every file is listed whatever its content, so texts are refused only when a preset is
    // loaded, not when the folder is listed.
    ASSERT_EQ (manager.getUserPresets().size(), fixtures.size());

    // Factory preset 6 plus a changed mix gives a known, modified starting point. Each failed load
    // must keep the values, the saved state, both indices and the modified flag, and must not
    // notify the listener.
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
    auto texts = XmlFixtures::accepted();
    texts.insert (texts.end(), XmlFixtures::atTheLimits().begin(), XmlFixtures::atTheLimits().end());

    for (const auto& f : texts)
    {
        // Each text loads twice, as a state block into p and as a preset file into q, and both
        // start from non-default values. Both must end at mix42, so every value but index 9 goes
        // back to its default rather than keeping the old one.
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
    // The preset name holds characters that must be written as references: markup characters,
    // quotes, a control byte and multi-byte UTF-8.
    const auto name = juce::String::fromUTF8 ("Kick & Bass <\xc3\xa4> \"1\" 'x' \x01\t\xf0\x9f\x98\x80 ;&#x");

    TarnvikOrvaneProcessor source;
    setNonDefaults (source);
    source.presetManager.saveUserPreset (name);
    const auto index = source.presetManager.getCurrentUserIndex();
    ASSERT_GE (index, 0);

    const auto fileText = source.presetManager.getUserPresets()[(size_t) index].file.loadFileAsString();
    // The saved file must hold both named and decimal references, so the writer escaped these
    // characters rather than writing their raw bytes.
    EXPECT_TRUE (fileText.contains ("&amp;") && fileText.contains ("&#1;") && fileText.contains ("&#228;")) << fileText;

    TarnvikOrvaneProcessor loader;
    // A second processor lists the folder afresh and loads the file at the same index.
    loader.presetManager.refreshUserPresets();
    ASSERT_TRUE (loader.presetManager.loadUserPreset (index));
    expectValuesNear (currentValues (loader), nonDefaultValues(), "preset file");

    // The file's attributes now travel with the state.
    const auto block = saveState (loader);
    TarnvikOrvaneProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    expectValuesNear (currentValues (restored), nonDefaultValues(), "state");
    // The exact name, control byte and multi-byte characters included, survives the trip from file
    // to state to a restored processor.
    EXPECT_EQ (restored.apvts.copyState().getProperty ("tarnvikPresetName").toString(), name);
}

TEST (UntrustedXml, NumbersAreReadWithoutOverflowAndLimitedToTheRange)
{
    // Each number is read under the C locale and under one that uses a comma as its decimal
    // separator. The expected mix is the same in both, so reading does not depend on the process
    // locale.
    for (const auto* locale : {"C", "de_DE.UTF-8"})
    {
        ScopedNumericLocale scoped (locale);
        for (const auto& number : XmlFixtures::numbers())
        {
            TarnvikOrvaneProcessor p;
            setNonDefaults (p);
            const auto block = rawStateBlock (std::string ("<PARAMETERS><PARAM id=\"mix\" value=\"") + number.text
                                              + "\"/></PARAMETERS>");
            p.setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_FLOAT_EQ (p.mixParam->load(), number.mix) << locale << ": " << number.text;
        }
    }

    // Non-finite values leave the parameter at its default; a value of another child is left alone.
    EXPECT_TRUE (std::isinf (UntrustedXml::readNumber ("-inf")));
    EXPECT_TRUE (std::isnan (UntrustedXml::readNumber ("nan")));
    juce::ValueTree tree ("PARAMETERS");
    tree.appendChild (juce::ValueTree ("PARAM", {{"id", "mix"}, {"value", "inf"}}), nullptr);
    tree.appendChild (juce::ValueTree ("OTHER", {{"id", "other"}, {"value", "1e4294967297"}}), nullptr);
    // readParameterValues drops a non-finite value from a PARAM child, so that parameter keeps its
    // default. It leaves the value of a child of any other type as text, even one with a huge
    // exponent.
    readParameterValues (tree);
    EXPECT_FALSE (tree.getChild (0).hasProperty ("value"));
    EXPECT_EQ (tree.getChild (1).getProperty ("value"), juce::var ("1e4294967297"));
}

namespace
{
// The text is a PARAMETERS element with count attributes, n0, n1 and so on, each set to valueText,
// around one PARAM that sets mix to 42.
std::string withForeignAttributes (int count, const std::string& valueText = "")
{
    std::string text = "<PARAMETERS";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string (i) + "=\"" + valueText + "\"";
    return text + "><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>";
}
} // namespace

TEST (UntrustedXml, LimitsOfSizeNestingAndNames)
{
    const auto parses = [] (const std::string& text)
    { return UntrustedXml::parseUtf8 (text.data(), text.size()).isValid(); };

    // PARAMETERS with 63 nested levels inside it is accepted, and one level more is refused.
    EXPECT_TRUE (parses ("<PARAMETERS>" + XmlFixtures::repeated ("<a>", 63) + XmlFixtures::repeated ("</a>", 63)
                         + "</PARAMETERS>"));
    EXPECT_FALSE (parses ("<PARAMETERS>" + XmlFixtures::repeated ("<a>", 64) + XmlFixtures::repeated ("</a>", 64)
                          + "</PARAMETERS>"));

    // Exactly maxForeignNames attribute names that the plug-in does not know are accepted, and one
    // more is refused.
    EXPECT_TRUE (parses (withForeignAttributes (UntrustedXml::maxForeignNames)));
    EXPECT_FALSE (parses (withForeignAttributes (UntrustedXml::maxForeignNames + 1)));
    // The plug-in's own names do not count, however often they appear.
    EXPECT_TRUE (
        parses ("<PARAMETERS>" + XmlFixtures::repeated ("<PARAM id=\"x\" value=\"1\"/>", 5000) + "</PARAMETERS>"));

    const std::string head = "<PARAMETERS><!--", tail = "--></PARAMETERS>";
    // Both head and tail are 16 bytes, so the comment filler takes maxTextBytes minus 32. The
    // first text is then exactly maxTextBytes long, and the second is one byte over.
    const auto filler = UntrustedXml::maxTextBytes - head.size() - tail.size();
    EXPECT_TRUE (parses (head + std::string (filler, 'x') + tail));
    EXPECT_FALSE (parses (head + std::string (filler + 1, 'x') + tail));
}

// A preset file at the limits loads, and the state and the preset file saved from it load again with
// all they hold: nothing the plug-in adds counts against the limits.
TEST (UntrustedXml, WhatLoadsAtTheLimitsIsSavedAndLoadsAgain)
{
    TestHome home;
    TarnvikOrvaneProcessor p;
    const auto text = withForeignAttributes (UntrustedXml::maxForeignNames, "\x01&quot;");
    // The text stays under maxTextBytes, so only the count of foreign names is at its limit.
    ASSERT_LT (text.size(), UntrustedXml::maxTextBytes);
    ASSERT_TRUE (home.presetFolder()
                     .getChildFile ("limit" + PresetManager::presetFileExtension)
                     .replaceWithData (text.data(), text.size()));

    p.presetManager.refreshUserPresets();
    ASSERT_TRUE (p.presetManager.loadUserPreset (0));
    p.presetManager.saveUserPreset ("limit again");
    const auto block = saveState (p);

    TarnvikOrvaneProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    const auto tree = restored.apvts.copyState();
    EXPECT_EQ (tree.getNumProperties(), UntrustedXml::maxForeignNames);
    // n1023 keeps its control byte, and its quote reference is read as a quote.
    EXPECT_EQ (tree.getProperty ("n1023").toString(), juce::String::fromUTF8 ("\x01\""));
    EXPECT_FLOAT_EQ (restored.mixParam->load(), 42.0f);

    restored.presetManager.refreshUserPresets();
    const auto& presets = restored.presetManager.getUserPresets();
    ASSERT_EQ (presets.size(), 2u);
    // The listing order is not assumed: the index of the preset saved here is picked by its name.
    ASSERT_TRUE (restored.presetManager.loadUserPreset (presets[1].name == "limit again" ? 1 : 0));
    // That preset file loads and carries the plug-in's own name property beside the foreign names.
    EXPECT_EQ (restored.apvts.copyState().getProperty ("tarnvikPresetName").toString(), "limit again");
}
