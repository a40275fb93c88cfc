#include "plugin/TarnvikOrvaneProcessor.h"
#include "io/TreeXml.h"
#include "io/UntrustedXml.h"

namespace
{
const juce::Identifier stateRootType{"TarnvikOrvaneState"};
const juce::Identifier versionProperty{"version"};
constexpr int currentStateVersion = 4;

// The framework's binary XML form: "VC2!", a 32-bit little-endian text length, the text, a NUL.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

juce::ValueTree decodeStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    return UntrustedXml::parseUtf8 (text, (size_t) juce::jmin (sizeInBytes - 8, textLength));
}

juce::ValueTree stateRoot (const juce::ValueTree& parameters)
{
    juce::ValueTree root (stateRootType);
    root.setProperty (versionProperty, currentStateVersion, nullptr);
    root.appendChild (parameters, nullptr);
    return root;
}
} // namespace

size_t TarnvikOrvaneProcessor::stateTextSize (const juce::ValueTree& parameters)
{
    return TreeXml::writtenSize (stateRoot (parameters), juce::XmlElement::TextFormat().singleLine());
}

void TarnvikOrvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto parameters = apvts.copyState();

    if (! parameters.isValid())
        return;

    TreeXml::writeBinary (stateRoot (parameters), destData);
}

void TarnvikOrvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto root = decodeStateBlock (data, sizeInBytes);

    // Projects saved before the state had its own root hold the bare parameter tree.
    juce::ValueTree parameters;

    if (root.getType().toString().equalsIgnoreCase (stateRootType.toString()))
    {
        for (auto child : root)
        {
            if (child.getType().toString().equalsIgnoreCase (parameterTreeType))
            {
                parameters = child;
                root.removeChild (parameters, nullptr);
                break;
            }
        }
    }
    else if (root.getType().toString().equalsIgnoreCase (parameterTreeType))
    {
        parameters = root;
    }

    if (! parameters.isValid())
        return;

    readParameterValues (parameters);

    // The writer spells every character outside printable ASCII as a reference ("ä", 2 bytes, becomes
    // "&#228;", 6), so a text within the reader's limit may be written far beyond it. Refused whole
    // rather than taken and then saved in a form that the next restore refuses: a session's settings
    // lost without a word.
    if (! fitsWithWidestValues (parameters, [] (const juce::ValueTree& widest)
                                { return stateTextSize (widest) <= UntrustedXml::maxTextBytes; }))
        return;

    apvts.replaceState (parameters);
}
