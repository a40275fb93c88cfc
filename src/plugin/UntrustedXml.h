#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Parsing for XML that comes from outside: state blocks from projects, preset files from anywhere.
// The framework's parser recurses once per nesting level and expands the entities of a document
// type declaration recursively, so a hostile document can exhaust the stack or the memory of the
// host. Such documents are refused before they reach the parser; none of ours needs either. So is
// text in which an '&' does not begin a complete reference ("&name;", "&#digits;", "&#xhex;"): the
// parser reads past the end of text that ends inside one.
namespace UntrustedXml
{
constexpr int maxNestingDepth = 64;
constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

// The document's deepest element nesting, or -1 once it exceeds `limit`.
int nestingDepth (const juce::String& text, int limit);

// False when an '&' outside comments and CDATA sections does not begin a complete reference, or any
// '&' is followed by '<' or begins an incomplete numeric one or one that names no character.
bool referencesAreComplete (const juce::String& text);

std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

// Bytes that are not valid UTF-8 are refused before they become a string: the framework's string
// code trusts its UTF-8 and reads and writes past the end of malformed text.
std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes);
// A preset file's bytes: UTF-8, or UTF-16 that begins with its byte-order mark.
std::unique_ptr<juce::XmlElement> parseFileContents (const void* data, size_t numBytes);

// Non-finite "value" properties of the children are removed, so those parameters take their
// defaults instead of carrying NaN or infinity into the audio path.
void removeNonFiniteValues (juce::ValueTree& parameterTree);
} // namespace UntrustedXml
