/*
 * Serialises a value tree straight to a stream as XML text. write emits an optional header and
 * DTD, then writeElement recurses through the tree, writing each property as an escaped attribute
 * and each child as a nested element. A null newLineChars in the format selects one-line output,
 * which writeElement receives as an indentation of -1; otherwise the output is indented and long
 * attribute lists wrap. writeBinary wraps the one-line text in the binary header and fills in its
 * length afterwards, and writtenSize runs write into a stream that only counts bytes.
 */
#include "io/TreeXml.h"

namespace TreeXml
{
namespace
{
// The characters the framework writes as they are; '&', '"', '<' and '>' are written by name, line
// breaks in text as they are, and everything else as a decimal reference.
bool isWrittenAsItIs (juce::juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    for (const char* p = " .,;:-()_+=?!$#@[]/|*%~{}'\\"; *p != 0; ++p)
        if (c == (juce::juce_wchar) *p)
            return true;

    return false;
}

void writeEscaped (juce::OutputStream& out, const juce::String& text, bool changeNewLines)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        if (isWrittenAsItIs (c))
        {
            // isWrittenAsItIs passes only ASCII characters, so this single-byte write never cuts a
            // character short.
            out.writeByte ((char) c);
            continue;
        }

        switch (c)
        {
            case '&':
                out << "&amp;";
                break;
            case '"':
                out << "&quot;";
                break;
            case '>':
                out << "&gt;";
                break;
            case '<':
                out << "&lt;";
                break;
            case '\n':
            case '\r':
                if (! changeNewLines)
                {
                    out.writeByte ((char) c);
                    break;
                }
                [[fallthrough]];
            default:
                // Any other character, including every non-ASCII one, becomes its code point in
                // decimal, so 'é' is written as &#233;. A line break reaches here only when
                // changeNewLines is set, which both callers in this file do, so "\n" in a value
                // becomes &#10;.
                out << "&#" << (int) c << ';';
                break;
        }
    }
}

// Recursive per level: the trees written come from the plug-in itself and from texts whose nesting
// the reader of outside XML limits.
void writeElement (juce::OutputStream& out, const juce::ValueTree& tree, int indentation, int lineWrapLength,
                   const char* newLine)
{
    if (indentation >= 0)
        out.writeRepeatedByte (' ', (size_t) indentation);

    const auto type = tree.getType().toString();
    out.writeByte ('<');
    out << type;

    // Lines wrapped attributes up with the first one. At indentation 2 with type "PARAM", "
    // <PARAM" takes 8 columns, so a wrapped line's 8 spaces plus its leading space put the next
    // attribute where the first began.
    const auto attributeIndentation = (size_t) (indentation + type.length() + 1);
    int lineLength = 0;

    // A property is found by a search through the element's properties, so an element costs time
    // growing with the square of their number; the reader of outside XML limits that number.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);

        // A line breaks before an attribute only once it already exceeds lineWrapLength, so it can
        // run past the limit by one attribute. The "<type" at the start of the element is not
        // counted.
        if (lineLength > lineWrapLength && indentation >= 0)
        {
            out << newLine;
            out.writeRepeatedByte (' ', attributeIndentation);
            lineLength = 0;
        }

        const auto start = out.getPosition();
        out.writeByte (' ');

        if (const auto* binary = value.getBinaryData())
        {
            // A binary value is base64-encoded, and its name gets a "base64:" prefix.
            out << "base64:" << name.toString() << "=\"";
            writeEscaped (out, binary->toBase64Encoding(), true);
        }
        else
        {
            out << name.toString() << "=\"";
            writeEscaped (out, value.toString(), true);
        }

        out.writeByte ('"');
        // Measured by stream position, which the counting stream in writtenSize also reports, so
        // wrapping comes out the same there.
        lineLength += (int) (out.getPosition() - start);
    }

    if (tree.getNumChildren() == 0)
    {
        // An element without children closes itself; no element text is ever written.
        out.write ("/>", 2);
        return;
    }

    out.writeByte ('>');

    for (const auto& child : tree)
    {
        if (indentation >= 0)
            out << newLine;

        // Each level indents two more spaces, while one-line output passes -1 all the way down.
        writeElement (out, child, indentation >= 0 ? indentation + 2 : -1, lineWrapLength, newLine);
    }

    if (indentation >= 0)
    {
        out << newLine;
        out.writeRepeatedByte (' ', (size_t) indentation);
    }

    out.write ("</", 2);
    out << type;
    out.writeByte ('>');
}
} // namespace

void write (juce::OutputStream& out, const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
{
    const auto* newLine = format.newLineChars;
    const auto separator = [&] (int count)
    {
        // In one-line output each separator is a single space, whatever count asks for.
        if (newLine == nullptr)
            out.writeByte (' ');
        else
            for (int i = 0; i < count; ++i)
                out << newLine;
    };

    if (format.customHeader.isNotEmpty())
    {
        out << format.customHeader;
        separator (2);
    }
    else if (format.addDefaultHeader)
    {
        out << "<?xml version=\"1.0\" encoding=\""
            << (format.customEncoding.isNotEmpty() ? format.customEncoding : juce::String ("UTF-8")) << "\"?>";
        separator (2);
    }

    if (format.dtd.isNotEmpty())
    {
        out << format.dtd;
        separator (1);
    }

    writeElement (out, tree, newLine == nullptr ? -1 : 0, format.lineWrapLength, newLine);

    if (newLine != nullptr)
        out << newLine;
}

void writeBinary (const juce::ValueTree& tree, juce::MemoryBlock& destData)
{
    {
        // The inner scope ends the stream before destData's size is read below.
        juce::MemoryOutputStream out (destData, false);
        out.writeInt (0x21324356);
        // A length of 0 as a placeholder, overwritten below once the size of the text is known.
        out.writeInt (0);
        write (out, tree, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    // Counts everything except the 4-byte magic value, the 4-byte length and the closing NUL, so
    // 100 bytes of text give a 109-byte block and a length of 100. Swapped on big-endian hosts so
    // the stored value stays little-endian, like the one writeInt wrote.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destData.getSize() - 9);
    // Overwrites the placeholder at offset 4.
    destData.copyFrom (&length, 4, sizeof (length));
}

size_t writtenSize (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
{
    // Counts what write() writes, so the size is the writer's own by construction.
    struct Counter final : juce::OutputStream
    {
        void flush() override {}
        // Seeking always fails; getPosition reports the running count, which is all that
        // writeElement's wrapping reads.
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return size; }

        bool write (const void*, size_t numBytes) override
        {
            size += (juce::int64) numBytes;
            return true;
        }

        bool writeRepeatedByte (juce::uint8, size_t numTimesToRepeat) override
        {
            // Counts the bytes without storing them, the same as write does.
            size += (juce::int64) numTimesToRepeat;
            return true;
        }

        juce::int64 size = 0;
    };

    Counter counter;
    write (counter, tree, format);
    return (size_t) counter.size;
}
} // namespace TreeXml
