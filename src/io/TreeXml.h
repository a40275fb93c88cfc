#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Writes a value tree as XML text, byte for byte as the framework's ValueTree::createXml followed by
// XmlElement::writeTo writes it, without the XmlElement in between: createXml adds each property with
// XmlElement::setAttribute, which walks the linked list of the attributes added before, so a tree
// with many attributes (kept from a state or a preset file that brought them) cost time growing with
// their square on every save.
namespace TreeXml
{
void write (juce::OutputStream& out, const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format);

// The framework's binary XML form (AudioProcessor::copyXmlToBinary): "VC2!", the 32-bit
// little-endian length of the text, the text on one line, a NUL. `destData` is replaced.
void writeBinary (const juce::ValueTree& tree, juce::MemoryBlock& destData);

// The number of bytes write() writes for `tree` in `format`.
size_t writtenSize (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format);

} // namespace TreeXml
