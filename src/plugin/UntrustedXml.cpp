#include "plugin/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace UntrustedXml
{
namespace
{
using Pointer = juce::String::CharPointerType;

bool startsWith (Pointer p, const char* prefix)
{
    for (; *prefix != 0; ++prefix, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *prefix)
            return false;
    return true;
}

// Moves past the first occurrence of `terminator`, or to the end of the text.
Pointer skipPast (Pointer p, const char* terminator)
{
    while (! p.isEmpty())
    {
        if (startsWith (p, terminator))
            return p + (int) std::strlen (terminator);
        ++p;
    }
    return p;
}

// Moves past the '>' that ends a tag; attribute values are quoted only after '=', as the parser
// reads them. Reports whether the tag closed itself with "/>".
Pointer skipTag (Pointer p, bool& selfClosing)
{
    juce::juce_wchar previous = 0;
    bool afterEquals = false;

    while (! p.isEmpty())
    {
        const auto c = *p;

        if (afterEquals && (c == '"' || c == '\''))
        {
            ++p;
            while (! p.isEmpty() && *p != c)
                ++p;
            if (! p.isEmpty())
                ++p;
            afterEquals = false;
            previous = c;
            continue;
        }

        if (c == '>')
        {
            selfClosing = (previous == '/');
            return p + 1;
        }

        if (c == '=')
            afterEquals = true;
        else if (! juce::CharacterFunctions::isWhitespace (c))
            afterEquals = false;

        previous = c;
        ++p;
    }

    selfClosing = false;
    return p;
}

// The framework's parser reads a character reference up to its ';'. In the hexadecimal form it steps
// over the character that ends the digits, whatever it is: at the end of the text that is the
// terminating NUL, and it reads on past the end of the buffer. Both numeric forms put whatever number
// results into the string, also one that is no character at all (which its UTF-8 writer turns into
// malformed text); the decimal form takes any character before the ';' for a digit; and a number with
// more digits than it reads (8 hexadecimal, 12 decimal) is read as something else. An entity it does
// not know becomes its own name as text, except that a name beginning with '<' is parsed again as
// markup, in a buffer of its own that ends where the ';' was, so "&<A>&#x;" over-reads that buffer.
// Hence every reference must be complete here (referencesAreComplete, below).

// A Unicode scalar value other than NUL. XML 1.0 allows fewer, but the framework itself writes every
// character that is not printable ASCII as a decimal reference, control characters included, and
// files it wrote must load again.
bool isCharacterValue (juce::uint64 c) { return c >= 1 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff); }

// `p` is just after "&#": decimal digits, or 'x' and hexadecimal digits, then ';', naming a character.
bool isCompleteCharacterReference (Pointer p)
{
    const bool hexadecimal = (*p == 'x' || *p == 'X');
    if (hexadecimal)
        ++p;

    const int maxDigits = hexadecimal ? 8 : 12;
    juce::uint64 value = 0;
    int numDigits = 0;

    for (; *p != ';'; ++p)
    {
        const auto c = *p;
        const int digit = hexadecimal ? juce::CharacterFunctions::getHexDigitValue (c)
                                      : ((c >= '0' && c <= '9') ? (int) (c - '0') : -1);

        if (digit < 0 || ++numDigits > maxDigits)
            return false;

        value = value * (hexadecimal ? 16u : 10u) + (juce::uint64) digit;
    }

    return numDigits > 0 && isCharacterValue (value);
}

bool isNameCharacter (juce::juce_wchar c, bool first)
{
    const auto u = (juce::uint32) c;

    if (u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':')
        return true;

    return ! first && ((u >= '0' && u <= '9') || u == '-' || u == '.');
}

// `p` is just after '&': a name, then ';'.
bool isCompleteEntityReference (Pointer p)
{
    if (! isNameCharacter (*p, true))
        return false;

    do
        ++p;
    while (isNameCharacter (*p, false));

    return *p == ';';
}

// Repeated attributes are not well-formed XML; the tree code would keep both, read one and write
// the other, so a state that held them would not read back as it was applied.
bool hasRepeatedAttributes (const juce::XmlElement& element)
{
    std::vector<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back (element.getAttributeName (i));

    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    for (auto* child : element.getChildIterator())
        if (hasRepeatedAttributes (*child))
            return true;

    return false;
}

// The framework's own check (CharPointer_UTF8::isValidString) compares a whole sequence with the
// valid ranges but never looks at its continuation bytes one by one, so it passes sequences such as
// F0 C3 E3 E3 that its string code then sizes and copies inconsistently, writing past the end of a
// buffer. Every byte is checked here instead.
bool isWellFormedUtf8 (const unsigned char* bytes, size_t numBytes)
{
    static constexpr juce::uint32 smallestCodePoint[] = {0, 0x80, 0x800, 0x10000};

    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int numExtraBytes = 0;
        juce::uint32 codePoint = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
            numExtraBytes = 1, codePoint = lead & 0x1fu;
        else if (lead >= 0xe0 && lead <= 0xef)
            numExtraBytes = 2, codePoint = lead & 0x0fu;
        else if (lead >= 0xf0 && lead <= 0xf4)
            numExtraBytes = 3, codePoint = lead & 0x07u;
        else
            return false;

        if (numBytes - i <= (size_t) numExtraBytes)
            return false;

        for (int k = 1; k <= numExtraBytes; ++k)
        {
            const auto next = bytes[i + (size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < smallestCodePoint[numExtraBytes] || codePoint > 0x10ffff
            || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) numExtraBytes + 1;
    }

    return true;
}

// Text editors on Windows save "Unicode" text as UTF-16 with a byte-order mark, and the framework's
// own file reader takes such files. Its conversion passes unpaired surrogates on into the string,
// so the text is decoded here instead, and malformed text is refused as malformed UTF-8 is.
std::optional<juce::String> decodeUtf16 (const unsigned char* bytes, size_t numBytes)
{
    const bool bigEndian = (bytes[0] == 0xfe);
    bytes += 2;
    numBytes -= 2;

    if (numBytes % 2 != 0)
        return std::nullopt;

    const auto unitAt = [&] (size_t i) -> juce::uint32
    {
        const auto first = bytes[2 * i], second = bytes[2 * i + 1];
        return bigEndian ? (juce::uint32) ((first << 8) | second) : (juce::uint32) ((second << 8) | first);
    };

    std::vector<juce::juce_wchar> text;
    text.reserve (numBytes / 2 + 1);

    for (size_t i = 0, numUnits = numBytes / 2; i < numUnits; ++i)
    {
        auto c = unitAt (i);

        // A NUL ends the text, as it does for UTF-8.
        if (c == 0)
            break;

        if (c >= 0xdc00 && c <= 0xdfff)
            return std::nullopt;

        if (c >= 0xd800 && c <= 0xdbff)
        {
            const auto low = (i + 1 < numUnits) ? unitAt (i + 1) : 0u;

            if (low < 0xdc00 || low > 0xdfff)
                return std::nullopt;

            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++i;
        }

        text.push_back ((juce::juce_wchar) c);
    }

    text.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (text.data()));
}
} // namespace

// Every '&' in markup and character data begins a complete reference. Inside comments and CDATA
// sections XML takes '&' literally, so there one may stand alone, but never before '#' or '<': the
// framework's idea of where such a section begins and ends differs from ours in corners (a "<!--"
// inside an attribute value, say), and whatever it may read as a reference must then be harmless.
bool referencesAreComplete (const juce::String& text)
{
    const char* closing = nullptr; // "-->" or "]]>" inside a comment or CDATA section

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = *p;

        if (closing != nullptr)
        {
            if (c == (juce::juce_wchar) closing[0] && startsWith (p, closing))
            {
                p += 3;
                closing = nullptr;
                continue;
            }
        }
        else if (c == '<')
        {
            if (startsWith (p, "<!--"))
            {
                p += 4;
                closing = "-->";
                continue;
            }

            if (startsWith (p, "<![CDATA["))
            {
                p += 9;
                closing = "]]>";
                continue;
            }
        }

        if (c == '&')
        {
            const auto next = p[1];

            if (next == '#')
            {
                if (! isCompleteCharacterReference (p + 2))
                    return false;
            }
            else if (next == '<' || (closing == nullptr && ! isCompleteEntityReference (p + 1)))
            {
                return false;
            }
        }

        ++p;
    }

    return true;
}

int nestingDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
            p = skipPast (p + 4, "-->");
        else if (startsWith (p, "<![CDATA["))
            p = skipPast (p + 9, "]]>");
        else if (startsWith (p, "<?"))
            p = skipPast (p + 2, "?>");
        else if (startsWith (p, "<!") || startsWith (p, "</"))
        {
            if (p[1] == '/')
                depth = juce::jmax (0, depth - 1);
            p = skipPast (p + 2, ">");
        }
        else
        {
            bool selfClosing = false;
            p = skipTag (p + 1, selfClosing);

            if (! selfClosing)
            {
                deepest = juce::jmax (deepest, ++depth);
                if (deepest > limit)
                    return -1;
            }
        }
    }

    return deepest;
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return {};

    if (nestingDepth (text, maxNestingDepth) < 0)
        return {};

    if (! referencesAreComplete (text))
        return {};

    // The parser loops for ever on some processing instructions inside the content; ours carry
    // none besides the leading declaration.
    auto body = text.trimStart();
    if (body.startsWith ("<?"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);
    if (body.contains ("<?"))
        return {};

    auto xml = juce::parseXML (text);

    if (xml == nullptr || hasRepeatedAttributes (*xml))
        return {};

    return xml;
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 3 && (unsigned char) bytes[0] == 0xef && (unsigned char) bytes[1] == 0xbb
        && (unsigned char) bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    if (numBytes == 0 || numBytes > (size_t) maxFileBytes)
        return {};

    // A NUL ends the text, as it does for the framework's own reader of state blocks.
    const auto length = (size_t) (std::find (bytes, bytes + numBytes, 0) - bytes);

    if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (bytes), length))
        return {};

    return parse (juce::String::fromUTF8 (bytes, (int) length));
}

std::unique_ptr<juce::XmlElement> parseFileContents (const void* data, size_t numBytes)
{
    if (numBytes > (size_t) maxFileBytes)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto size = numBytes;

    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        const auto text = decodeUtf16 (bytes, size);

        if (! text.has_value() || text->isEmpty())
            return {};

        return parse (*text);
    }

    return parseUtf8 (bytes, size);
}

void removeNonFiniteValues (juce::ValueTree& parameterTree)
{
    static const juce::Identifier valueID{"value"};

    for (auto child : parameterTree)
        if (child.hasProperty (valueID) && ! std::isfinite ((double) child.getProperty (valueID)))
            child.removeProperty (valueID, nullptr);
}
} // namespace UntrustedXml
