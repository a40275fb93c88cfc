#pragma once

#include "io/UntrustedXml.h"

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

// A tree from outside is kept only when its text, as this writer writes it, stays within this size.
// The writer spells every character outside printable ASCII as a reference ("ä" becomes "&#228;",
// three times its bytes) and indents preset files, so a text that the reader took could otherwise be
// written again larger than the reader takes and then refused: a session or a preset lost on its
// next load. The rest of the reader's limit is room for what the plug-in adds when it writes the tree
// again: the state's root element and declaration, a child for each parameter the tree did not name,
// values written as numbers, and a preset's name (at least 1,500 characters of any kind) and format.
constexpr size_t maxKeptTreeBytes = UntrustedXml::maxTextBytes - 16 * 1024;
} // namespace TreeXml
