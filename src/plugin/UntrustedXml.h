#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string_view>

// Reading XML that comes from outside: state blocks from projects, preset files from anywhere.
//
// One reader reads every such text, and what it checks is what it builds from: a single pass over
// the bytes, without recursion, that refuses what it does not understand. The framework's own
// parser is not given outside text at all: it recurses once per nesting level, reads past the end
// of text that ends inside a reference, and reads some texts differently from any check put in
// front of it (a comment inside a start tag, for one). What this reader accepts it writes out again
// in a plain form of its own (every attribute value quoted and escaped, no comments, no text) and
// only that form reaches the framework's parser, which builds the XmlElement tree from it in time
// linear in the number of attributes.
namespace UntrustedXml
{
// Elements nested deeper are refused. The framework's element and value tree code (destructors,
// ValueTree::fromXml, createXml) recurses once per level, which is safe only because of this cap.
constexpr int maxNestingDepth = 64;

// The largest text taken, as a state block's text or as a preset file. A state that the plug-in
// writes is about 700 bytes.
constexpr size_t maxTextBytes = 256 * 1024;
constexpr juce::int64 maxFileBytes = (juce::int64) maxTextBytes;

// Distinct element and attribute names besides the ones the plug-in writes itself. Every name ends
// up in the framework's global string pool, whose insertions cost time in proportion to its size;
// the plug-in's own names are not counted, so nothing the plug-in does to a tree changes the count.
constexpr int maxForeignNames = 1024;

// UTF-8 text, without a NUL (the text ends at the first one).
std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes);

// A preset file's bytes: UTF-8 (with or without its byte-order mark), or UTF-16 that begins with
// its byte-order mark.
std::unique_ptr<juce::XmlElement> parseFileContents (const void* data, size_t numBytes);
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

// Reads a number as the framework's text-to-number conversion does (leading white space, an
// optional sign, digits, a fraction, an exponent; what follows is ignored; no number at all reads
// as 0), but locale-independently and without overflowing: a magnitude beyond the range of double
// reads as the largest double of its sign, one below it as 0. "inf" and "nan" read as themselves.
double readNumber (std::string_view text);

// Replaces each child's "value" text by the number it holds, read by readNumber and limited to the
// range of float, so the parameters never read the text themselves. Non-finite values are removed,
// so those parameters take their defaults instead of carrying NaN or infinity into the audio path.
void readParameterValues (juce::ValueTree& parameterTree);
} // namespace UntrustedXml
