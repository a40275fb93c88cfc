#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string_view>

// Reading XML that comes from outside: state blocks from projects, preset files from anywhere.
//
// One reader reads every such text, and what it checks is what it builds: a single pass over the
// bytes, without recursion, that refuses what it does not understand and builds the value tree as
// it reads. The framework's own parser is not given outside text at all: it recurses once per
// nesting level, reads past the end of text that ends inside a reference, reads some texts
// differently from any check put in front of it (a comment inside a start tag, for one), and
// appends to a value in time that grows with the square of its references.
namespace UntrustedXml
{
// Elements nested deeper are refused. The framework's value tree code (its destructor, createXml)
// and the tree writer recurse once per level, which is safe only because of this cap.
constexpr int maxNestingDepth = 64;

// The largest text taken, as a state block's text or as a preset file. A state that the plug-in
// writes is about 700 bytes.
constexpr size_t maxTextBytes = 256 * 1024;
constexpr juce::int64 maxFileBytes = (juce::int64) maxTextBytes;

// Distinct element and attribute names besides the ones the plug-in writes itself. Every name ends
// up in the framework's global string pool, whose insertions cost time in proportion to its size,
// and an element's properties are found by a search through them. The plug-in's own names are not
// counted, so nothing the plug-in does to a tree changes the count.
constexpr int maxForeignNames = 1024;

// The tree of the document's root element, as ValueTree::fromXml makes it (text is dropped, an
// attribute "base64:name" whose value decodes is a binary property), or an invalid tree when the
// text is refused.
//
// UTF-8 text, with or without its byte-order mark; a NUL ends it. A text longer than `maxBytes` is
// refused; only a text the plug-in itself writes larger than a state (the Standalone's settings,
// which hold a state in base64) takes a larger limit.
juce::ValueTree parseUtf8 (const void* data, size_t numBytes, size_t maxBytes = maxTextBytes);

// A preset file's bytes: UTF-8 as above, or UTF-16 that begins with its byte-order mark.
juce::ValueTree parseFileContents (const void* data, size_t numBytes);

// Reads a number as the framework's text-to-number conversion does (leading white space, an
// optional sign, digits, a fraction, an exponent; what follows is ignored; no number at all reads
// as 0), but locale-independently and without overflowing: a magnitude beyond the range of double
// reads as the largest double of its sign, one below it as 0. "inf" and "nan" read as themselves.
double readNumber (std::string_view text);
} // namespace UntrustedXml
