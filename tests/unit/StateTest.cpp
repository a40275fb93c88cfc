/*
 * Tests the block that getStateInformation writes and setStateInformation reads. One test checks
 * the framing bytes around a one-line XML document with a versioned root holding the parameter
 * tree. Others check that defaults and non-default values come back exactly, and which roots and
 * versions are accepted. Refused or oversized blocks must change no value and no preset display,
 * non-finite values must fall back, extra tree attributes must be kept, and a restore may move the
 * preset display only through the values it changes. mix set to 42 serves throughout as the sign
 * that a block was applied.
 */
#include "io/UntrustedXml.h"
#include "support/ExpandingTexts.h"
#include "support/ProcessorValues.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace
{
// The inner text is inserted as raw markup, not escaped.
juce::String paramsXml (const juce::String& tag, const juce::String& inner)
{
    return "<" + tag + ">" + inner + "</" + tag + ">";
}

juce::String stateText (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes (4 magic bytes and a 4-byte length) and the trailing zero byte, so
    // a 109-byte block yields 100 bytes of text. It expects a block written by
    // getStateInformation.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// mix defaults to 100, so 42 shows that this parameter came from the block.
const juce::String mixOnly = "<PARAM id=\"mix\" value=\"42\"/>";

// The binary XML block around bytes that need not be valid text.
} // namespace

TEST (State, BlockLayoutIsTheBinaryXmlForm)
{
    TarnvikOrvaneProcessor p;
    juce::MemoryBlock block;
    block.setSize (5000, true); // earlier contents are discarded, not appended to
    p.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length field counts only the text: total size minus the 8 header bytes and the 1
    // terminator.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) size - 9);
    // The whole document is written on one line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (
        text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TarnvikOrvaneState version=\"4\"><PARAMETERS>"))
        << text;

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    // The root holds only the tree, and the tree holds 11 parameters.
    EXPECT_EQ (xml->getChildElement (0)->getNumChildElements(), 11);
}

TEST (State, DefaultsAreStoredExactly)
{
    TarnvikOrvaneProcessor fresh;
    const auto xml = juce::parseXML (stateText (saveState (fresh)));
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("PARAMETERS"), nullptr);
    expectDefaultsStoredExactly (*xml->getChildByName ("PARAMETERS"));
}

TEST (State, RoundTripRestoresEveryValueInAFreshProcessor)
{
    TarnvikOrvaneProcessor source;
    setNonDefaults (source);
    expectValuesNear (currentValues (source), nonDefaultValues(), "source");

    const auto block = saveState (source);
    TarnvikOrvaneProcessor restored;
    // The block goes into a different, fresh processor, so nothing can carry over from the source.
    restored.setStateInformation (block.getData(), (int) block.getSize());
    expectValuesNear (currentValues (restored), nonDefaultValues(), "restored");

    // The restored processor writes the same state again.
    EXPECT_EQ (saveState (restored), block);
}

TEST (State, AcceptedRootsApplyWhateverTheirVersion)
{
    // Root names and the tree name are matched without regard to case, and the version attribute
    // may be missing or unknown. Unknown sibling elements are skipped, and a bare tree is accepted
    // as the root.
    const juce::String roots[] = {
        "<TarnvikOrvaneState version=\"4\">" + paramsXml ("PARAMETERS", mixOnly) + "</TarnvikOrvaneState>",
        "<tarnvikorvanestate version=\"4\">" + paramsXml ("PARAMETERS", mixOnly) + "</tarnvikorvanestate>",
        "<TarnvikOrvaneState>" + paramsXml ("PARAMETERS", mixOnly) + "</TarnvikOrvaneState>",
        "<TarnvikOrvaneState version=\"9\"><Other/>" + paramsXml ("parameters", mixOnly) + "</TarnvikOrvaneState>",
        paramsXml ("PARAMETERS", mixOnly),
        paramsXml ("Parameters", mixOnly),
    };

    for (const auto& root : roots)
    {
        TarnvikOrvaneProcessor p;
        // depth is moved away from its default first, so the check of 24 shows that the restore
        // resets parameters the tree omits instead of leaving them as they were.
        setPlain (p, ParamIDs::depth, 3.0f);
        const auto block = makeStateBlock (root);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (p.mixParam->load(), 42.0f) << root;
        EXPECT_FLOAT_EQ (p.depthParam->load(), 24.0f) << "a parameter the tree lacks takes its default: " << root;
    }
}

TEST (State, RefusedBlocksChangeNothing)
{
    UnchangingProcessor check;
    auto& p = check.p;
    // The check starts from a modified preset state, so a refused block that reset or replaced the
    // preset shown would be visible at the end.
    ASSERT_TRUE (p.presetManager.isModified());

    const auto good = makeStateBlock (paramsXml ("PARAMETERS", mixOnly));
    std::vector<std::pair<std::string, juce::MemoryBlock>> blocks;
    // Prefixes of 0 to 8 bytes: at most the header, with no text and no terminator.
    for (size_t n = 0; n <= 8; ++n)
        blocks.push_back ({"first " + std::to_string (n) + " bytes", juce::MemoryBlock (good.getData(), n)});
    blocks.push_back ({"other magic", makeStateBlock (paramsXml ("PARAMETERS", mixOnly), {}, 0x21324357)});
    // The length field is 0 or negative while the text is still present.
    blocks.push_back ({"length 0", makeStateBlock (paramsXml ("PARAMETERS", mixOnly), 0)});
    blocks.push_back ({"negative length", makeStateBlock (paramsXml ("PARAMETERS", mixOnly), -5)});
    blocks.push_back ({"not XML", makeStateBlock ("this is no XML <<")});
    blocks.push_back ({"truncated XML", makeStateBlock ("<PARAMETERS><PARAM id=\"mix\" value=\"42\"/>")});
    blocks.push_back ({"other root", makeStateBlock (paramsXml ("Settings", paramsXml ("PARAMETERS", mixOnly)))});
    blocks.push_back (
        {"root without tree",
         makeStateBlock ("<TarnvikOrvaneState version=\"4\"><PARAM id=\"mix\" value=\"42\"/></TarnvikOrvaneState>")});
    // Malformed UTF-8 in an otherwise good document: a byte that is no continuation byte (though
    // the sequence as a whole number lies in a valid range), an overlong form, a surrogate, a code
    // point above U+10FFFF, a cut sequence.
    for (const std::string bad :
         {"\xf0\xc3\xe3\xe3", "\xe2\x28\xa1", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        blocks.push_back ({"malformed UTF-8 " + juce::String::toHexString (bad.data(), (int) bad.size()).toStdString(),
                           rawStateBlock ("<PARAMETERS a=\"" + bad + "\">" + mixOnly.toStdString() + "</PARAMETERS>")});
    // The entity refers to itself twice, so expanding it would never end.
    blocks.push_back (
        {"entity expansion", makeStateBlock ("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"&x;&x;\">]>"
                                             + paramsXml ("PARAMETERS", "&x;"))});
    // 200,000 nested opening tags that are never closed.
    blocks.push_back ({"deep nesting", makeStateBlock (juce::String::repeatedString ("<PARAMETERS>", 200000))});

    for (const auto& [what, block] : blocks)
    {
        // All the blocks go into the same processor, checked after each one, so a change by any
        // block is reported under its name.
        p.setStateInformation (block.getData(), (int) block.getSize());
        check.expectUnchanged (what);
    }
    // Null data with a nonzero size.
    p.setStateInformation (nullptr, 100);

    check.expectPresetUnchanged();
}

// A number too large for a double is beyond the range like any other and is limited to it.
TEST (State, NonFiniteValuesBecomeDefaults)
{
    TarnvikOrvaneProcessor p;
    // Non-default values come first, so a fall-back to a default can be seen.
    setNonDefaults (p);
    const auto block = makeStateBlock (
        paramsXml ("PARAMETERS", "<PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"depth\" value=\"inf\"/>"
                                 "<PARAM id=\"attack\" value=\"1e999\"/><PARAM id=\"release\" value=\"abc\"/>"));
    p.setStateInformation (block.getData(), (int) block.getSize());

    // nan and inf fall back to the default (100 and 24), and 1e999 is limited to the end of the
    // range. Every value ends finite, including the one given as unparseable text.
    const auto values = currentValues (p);
    for (auto v : values)
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_FLOAT_EQ (values[9], 100.0f);
    EXPECT_FLOAT_EQ (values[1], 24.0f);
    EXPECT_FLOAT_EQ (values[2], parameterTable[2].end);
}

TEST (State, ExtraTreeAttributesTravelWithTheState)
{
    TarnvikOrvaneProcessor p;
    const auto block = makeStateBlock ("<PARAMETERS tarnvikPresetName=\"Mine\">" + mixOnly + "</PARAMETERS>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (stateText (saveState (p)).contains ("tarnvikPresetName=\"Mine\""));

    // A later block without the attribute removes it: kept attributes come from the last tree
    // restored and do not pile up.
    const auto plain = makeStateBlock (paramsXml ("PARAMETERS", mixOnly));
    p.setStateInformation (plain.getData(), (int) plain.getSize());
    EXPECT_FALSE (stateText (saveState (p)).contains ("tarnvikPresetName"));
}

// The largest state of each kind that is taken is saved in a form that a new instance takes again,
// with the same values and the same kept attributes; one piece more is refused and changes nothing.
// A "Save Preset" from it either writes a file that loads or fails whole.
TEST (State, WhatIsTakenIsSavedInAFormThatIsTakenAgain)
{
    TestHome home;

    for (const auto& kind : ExpandingTexts::kinds())
    {
        // A complete state whose tree carries count pieces of the given kind.
        const auto block = [&] (size_t count)
        {
            return rawStateBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TarnvikOrvaneState version=\"4\">"
                                  + ExpandingTexts::parameters (kind, count) + "</TarnvikOrvaneState>");
        };

        TarnvikOrvaneProcessor p;
        // Resets mix to 10 and then applies the block, so a true result means this very block was
        // accepted.
        const auto taken = [&] (size_t count)
        {
            setPlain (p, ParamIDs::mix, 10.0f);
            const auto b = block (count);
            p.setStateInformation (b.getData(), (int) b.getSize());
            return p.mixParam->load() == 42.0f;
        };

        // The search bound is a count whose pieces alone exceed the limit. With a limit of 1000
        // bytes and a 3-byte piece, the bound is 334, and 334 pieces make 1002 bytes.
        const auto largest = ExpandingTexts::largestTaken (taken, UntrustedXml::maxTextBytes / kind.piece.size() + 1);
        ASSERT_GT (largest, 0u) << kind.name;
        // Applying the largest accepted block again leaves p holding it for the save below.
        ASSERT_TRUE (taken (largest)) << kind.name;

        const auto saved = saveState (p);
        // The saved text, the block minus its 9 framing bytes, must fit within the limit the
        // reader enforces.
        EXPECT_LE (saved.getSize() - 9, UntrustedXml::maxTextBytes) << kind.name;
        TarnvikOrvaneProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (again.mixParam->load(), 42.0f) << kind.name;
        // The trees must be equivalent, extra attributes included, and the re-saved block must be
        // identical byte for byte.
        EXPECT_TRUE (again.apvts.copyState().isEquivalentTo (p.apvts.copyState())) << kind.name;
        EXPECT_EQ (saveState (again), saved) << kind.name;

        // A preset file is indented, so it may not fit where the state did: then it fails whole.
        const auto folder = PresetManager::getPresetFolder();
        const auto file = folder.getChildFile (kind.name + PresetManager::presetFileExtension);
        // Recorded before saving, to compare with what is shown if the save fails.
        const auto factoryBefore = p.presetManager.getCurrentFactoryIndex();
        const auto nameBefore = p.presetManager.getCurrentPresetName();
        CountingListener listener;
        p.presetManager.addListener (&listener);
        p.presetManager.saveUserPreset (kind.name);
        p.presetManager.removeListener (&listener);

        if (file.existsAsFile())
        {
            again.presetManager.refreshUserPresets();
            ASSERT_TRUE (again.presetManager.loadUserPreset (0)) << kind.name;
            EXPECT_FLOAT_EQ (again.mixParam->load(), 42.0f) << kind.name;
            EXPECT_TRUE (file.deleteFile());
        }
        else
        {
            EXPECT_EQ (listener.calls, 0) << kind.name;
            EXPECT_EQ (p.presetManager.getCurrentFactoryIndex(), factoryBefore) << kind.name;
            EXPECT_EQ (p.presetManager.getCurrentPresetName(), nameBefore) << kind.name;
            // A failed save leaves the preset folder empty, with no partial or temporary file.
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << kind.name;
        }

        // Refused whole: nothing changes, not even the preset shown.
        UnchangingProcessor check;
        // One piece beyond the largest accepted count must be refused.
        const auto over = block (largest + 1);
        check.p.setStateInformation (over.getData(), (int) over.getSize());
        check.expectUnchanged (kind.name);
        check.expectPresetUnchanged();
    }

    // A host state of 120 KB whose tree carries 60,000 "ä": written again it would be 360 KB.
    UnchangingProcessor check;
    const auto wide = rawStateBlock (ExpandingTexts::parameters (ExpandingTexts::kinds()[0], 60000));
    // The block must be over 120,000 bytes for the case in the comment above to hold.
    ASSERT_GT (wide.getSize(), 120000u);
    check.p.setStateInformation (wide.getData(), (int) wide.getSize());
    check.expectUnchanged ("60,000 two-byte characters");
    check.expectPresetUnchanged();
}

TEST (State, RestoreDrivesThePresetDisplayOnlyThroughValueChanges)
{
    TarnvikOrvaneProcessor source;
    source.presetManager.loadFactoryPreset (10);
    const auto block = saveState (source);

    TarnvikOrvaneProcessor p;
    CountingListener listener;
    p.presetManager.addListener (&listener);
    p.setStateInformation (block.getData(), (int) block.getSize());
    // The restored values match factory preset 10, so the display finds it by those values and is
    // not marked modified.
    EXPECT_EQ (p.presetManager.getCurrentFactoryIndex(), 10);
    EXPECT_FALSE (p.presetManager.isModified());
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Pump - EDM Sidechain");
    EXPECT_GE (listener.calls, 1);

    // Restoring the defaults into a fresh instance changes no value, so no preset appears.
    TarnvikOrvaneProcessor fresh, other;
    CountingListener freshListener;
    fresh.presetManager.addListener (&freshListener);
    const auto defaults = saveState (other);
    fresh.setStateInformation (defaults.getData(), (int) defaults.getSize());
    // -1 means no factory preset is shown.
    EXPECT_EQ (fresh.presetManager.getCurrentFactoryIndex(), -1);
    EXPECT_EQ (freshListener.calls, 0);

    // Each listener was declared after its processor and is destroyed first, so it is removed here
    // before the processor could still hold its address.
    p.presetManager.removeListener (&listener);
    fresh.presetManager.removeListener (&freshListener);
}
