// The tree writer against the framework's own createXml and writeTo: the same bytes for trees that
// hold every kind of character, binary properties, nesting and attribute lists long enough to wrap.
#include "io/TreeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
// The tree covers what the writer must escape or encode. A property string mixes markup
// characters, quotes, a control byte, tab, CR, LF and a four-byte UTF-8 sequence. There are int,
// double and bool properties, a binary block that holds 0 and 0xff, three flat children, a
// three-level chain and one wide element.
juce::ValueTree sampleTree()
{
    juce::ValueTree root ("PARAMETERS");
    root.setProperty ("tarnvikPresetName",
                      juce::String::fromUTF8 ("Kick & Bass <\xc3\xa4> \"1\" 'x' \x01\t\r\n\xf0\x9f\x98\x80 ;&#x"),
                      nullptr);
    root.setProperty ("n", 4, nullptr);
    root.setProperty ("d", 0.1, nullptr);
    root.setProperty ("b", true, nullptr);
    const char bytes[] = {0, 1, 2, 'x', (char) 0xff};
    root.setProperty ("binary", juce::var (juce::MemoryBlock (bytes, sizeof (bytes))), nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", "p" + juce::String (i), nullptr);
        child.setProperty ("value", -1.5 * i, nullptr);
        root.appendChild (child, nullptr);
    }

    juce::ValueTree deep ("a");
    deep.appendChild (juce::ValueTree ("b", {}, {juce::ValueTree ("c", {{"x", "1"}})}), nullptr);
    root.appendChild (deep, nullptr);

    juce::ValueTree wide ("wide");
    // Attribute i holds i copies of "v", so values run from empty to 39 characters. The opening
    // tag then runs far past any wrap length used here.
    for (int i = 0; i < 40; ++i)
        wide.setProperty ("attribute" + juce::String (i), juce::String::repeatedString ("v", i), nullptr);
    root.appendChild (wide, nullptr);
    return root;
}

// This is the reference output: the same tree through createXml, then XmlElement::toString with
// the same format.
std::string viaFramework (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
{
    return tree.createXml()->toString (format).toStdString();
}

// The writer's stream is turned into a std::string, so both sides compare byte for byte.
std::string viaWriter (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
{
    juce::MemoryOutputStream out;
    TreeXml::write (out, tree, format);
    return out.toString().toStdString();
}
} // namespace

TEST (TreeXml, WritesWhatTheFrameworkWrites)
{
    juce::XmlElement::TextFormat custom;
    custom.customHeader = "<?xml version=\"1.0\"?>";
    custom.dtd = "<!-- dtd -->";
    // A wrap length of 10 makes wrapping happen on short attribute lists too, not only on the wide
    // element.
    custom.lineWrapLength = 10;

    for (const auto& format : {juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine(),
                               juce::XmlElement::TextFormat().withoutHeader(), custom})
    {
        // A tree with no properties and no children checks the smallest element each format
        // writes.
        for (const auto& tree : {sampleTree(), juce::ValueTree ("EMPTY")})
        {
            const auto written = viaWriter (tree, format);
            EXPECT_EQ (written, viaFramework (tree, format));
            // writtenSize must predict the exact byte count that write produces, for all four
            // formats and both trees.
            EXPECT_EQ (TreeXml::writtenSize (tree, format), written.size());
        }
    }
}

TEST (TreeXml, BinaryFormIsTheFrameworks)
{
    // Probe only opens up AudioProcessor's protected static copyXmlToBinary. No instance of it is
    // ever made.
    struct Probe : juce::AudioProcessor
    {
        using juce::AudioProcessor::copyXmlToBinary;
    };

    const auto tree = sampleTree();
    // ours starts with 14 bytes of other data, so the comparison fails unless writeBinary replaces
    // a block's contents rather than adding to them.
    juce::MemoryBlock ours ("stale contents", 14), theirs;
    TreeXml::writeBinary (tree, ours);
    Probe::copyXmlToBinary (*tree.createXml(), theirs);
    EXPECT_EQ (ours, theirs);
}
