#include "io/UntrustedXml.h"

#include "io/UntrustedFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace UntrustedXml
{
namespace
{
bool isSpace (char c) { return c == ' ' || (c >= 9 && c <= 13); }

// ASCII names only: the framework's parser takes other letters and digits by the C library's
// character classes, which depend on the host's locale.
bool isNameCharacter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
           || c == '-' || c == '.';
}

bool startsWith (const char* p, const char* end, std::string_view prefix)
{
    return (size_t) (end - p) >= prefix.size() && std::string_view (p, prefix.size()) == prefix;
}

// A Unicode scalar value other than NUL. XML 1.0 allows fewer, but the framework itself writes every
// character that is not printable ASCII as a decimal reference, control characters included, and
// files and states it wrote must load again.
bool isCharacterValue (juce::uint32 c) { return c >= 1 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff); }

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// The names the plug-in writes itself.
bool isOwnName (std::string_view name)
{
    static constexpr std::string_view own[] = {
        "TarnvikOrvaneState", "version", "PARAMETERS", "PARAM", "id", "value", "tarnvikPresetName",
        "tarnvikPresetFormat"};
    return std::find (std::begin (own), std::end (own), name) != std::end (own);
}

// One pass over the text that builds the tree as it goes. It reads what the framework's parser reads
// in the texts the plug-in and its users write (the framework's references among them: "&#1;" for a
// control character, "&#X41;", named references in any letter case, an unknown entity read as its
// own name), builds what ValueTree::fromXml builds from that, and refuses the rest.
class Reader
{
public:
    Reader (const char* text, size_t length)
        : p (text),
          end (text + length)
    {
    }

    bool read()
    {
        skipSpace();
        if (startsWith (p, end, "<?xml") && p + 5 < end && (isSpace (p[5]) || p[5] == '?'))
        {
            const auto close = std::string_view (p, (size_t) (end - p)).find ("?>");
            if (close == std::string_view::npos)
                return false;
            p += close + 2;
        }

        if (! skipMisc())
            return false;

        if (p == end || *p != '<' || ! readStartTag())
            return false;

        while (depth > 0)
            if (! readContent())
                return false;

        return skipMisc() && p == end;
    }

    juce::ValueTree root;

private:
    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    // White space and comments, outside the root element.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (! startsWith (p, end, "<!--"))
                return true;
            if (! skipComment())
                return false;
        }
    }

    bool skipComment()
    {
        const auto close = std::string_view (p + 4, (size_t) (end - p - 4)).find ("-->");
        if (close == std::string_view::npos)
            return false;
        p += 4 + close + 3;
        return true;
    }

    std::string_view readName()
    {
        const auto* start = p;
        while (p < end && isNameCharacter (*p))
            ++p;
        return {start, (size_t) (p - start)};
    }

    bool countName (std::string_view name)
    {
        if (isOwnName (name))
            return true;
        foreignNames.insert (name);
        return (int) foreignNames.size() <= maxForeignNames;
    }

    // `p` is at '&'. Appends the character or text the framework reads for the reference.
    bool readReference (std::string& out)
    {
        ++p;
        if (p < end && *p == '#')
        {
            ++p;
            const bool hexadecimal = p < end && (*p == 'x' || *p == 'X');
            if (hexadecimal)
                ++p;

            // The framework reads at most 8 hexadecimal and 12 decimal digits; more it reads wrongly.
            const int maxDigits = hexadecimal ? 8 : 12;
            juce::uint64 value = 0;
            int numDigits = 0;

            for (; p < end && *p != ';'; ++p)
            {
                const int digit = hexadecimal ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p)
                                              : ((*p >= '0' && *p <= '9') ? (int) (*p - '0') : -1);
                if (digit < 0 || ++numDigits > maxDigits)
                    return false;
                value = value * (hexadecimal ? 16u : 10u) + (juce::uint64) digit;
            }

            if (p == end || numDigits == 0 || value > 0x10ffff || ! isCharacterValue ((juce::uint32) value))
                return false;

            ++p;
            appendUtf8 (out, (juce::uint32) value);
            return true;
        }

        const auto name = readName();
        if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '-' || name[0] == '.' || p == end
            || *p != ';')
            return false;
        ++p;

        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}};

        for (const auto& [entity, character] : named)
        {
            if (name.size() == entity.size()
                && std::equal (name.begin(), name.end(), entity.begin(),
                               [] (char a, char b) {
                                   return juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) a)
                                          == (juce::juce_wchar) b;
                               }))
            {
                out += character;
                return true;
            }
        }

        out.append (name);
        return true;
    }

    static juce::String toString (std::string_view text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // The framework's binary form is "<size>.<characters>", and its decoder allocates whatever size
    // the text states before it looks at a single character: "2000000000.A" asks for 2 GB, "-2.A"
    // for 2^64 - 2 bytes. So the size must be plain digits and no more than the characters can
    // carry, as it always is in what the framework writes.
    static bool hasPlausibleBinarySize (std::string_view value)
    {
        const auto dot = value.find ('.');
        if (dot == std::string_view::npos)
            return true; // not binary at all: the framework keeps it as text

        size_t size = 0;
        const auto [end, error] = std::from_chars (value.data(), value.data() + dot, size);
        return error == std::errc() && end == value.data() + dot && dot > 0
               && size <= ((value.size() - dot - 1) * 6 + 7) / 8;
    }

    // As ValueTree::fromXml reads an attribute: one named "base64:" and a name, with a value that
    // decodes, is a binary property of that name. A name given twice is not well-formed (the tree
    // code would keep both, read one and write the other), so the text is refused; so is a binary
    // property without a name, which could never be written back, and one whose stated size its
    // characters cannot fill.
    static bool setProperty (juce::ValueTree& tree, std::string_view name, const std::string& value)
    {
        constexpr std::string_view base64 = "base64:";

        if (name.substr (0, base64.size()) == base64)
        {
            if (name.size() == base64.size() || ! hasPlausibleBinarySize (value))
                return false;

            juce::MemoryBlock data;
            if (data.fromBase64Encoding (toString (value)))
                return setNewProperty (tree, toString (name.substr (base64.size())), data);
        }

        return setNewProperty (tree, toString (name), toString (value));
    }

    // A name already there is refused before it is set again: setting it would compare the two
    // values, and the framework compares two empty binary values by handing memcmp null pointers.
    static bool setNewProperty (juce::ValueTree& tree, const juce::Identifier& name, const juce::var& value)
    {
        if (tree.hasProperty (name))
            return false;

        tree.setProperty (name, value, nullptr);
        return true;
    }

    // `p` is at '<' of a start tag.
    bool readStartTag()
    {
        ++p;
        const auto name = readName();
        if (name.empty() || ++depth > maxNestingDepth || ! countName (name))
            return false;

        juce::ValueTree element (toString (name));

        // Added to its parent once its properties are set, so that setting them notifies no parent.
        const auto attach = [&]
        {
            if (open.empty())
                root = element;
            else
                open.back().tree.appendChild (element, nullptr);
        };

        for (;;)
        {
            skipSpace();
            if (p == end)
                return false;

            if (*p == '>')
            {
                ++p;
                attach();
                open.push_back ({name, element});
                return true;
            }

            if (*p == '/')
            {
                if (p + 1 == end || p[1] != '>')
                    return false;
                p += 2;
                attach();
                --depth;
                return true;
            }

            const auto attributeName = readName();
            if (attributeName.empty() || ! countName (attributeName))
                return false;

            skipSpace();
            if (p == end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return false;

            const char quote = *p++;
            attributeValue.clear();
            while (p < end && *p != quote)
            {
                if (*p == '&')
                {
                    if (! readReference (attributeValue))
                        return false;
                }
                else
                {
                    attributeValue += *p++;
                }
            }
            if (p == end)
                return false;
            ++p;

            if (! setProperty (element, attributeName, attributeValue))
                return false;
        }
    }

    // Inside the innermost open element: text up to the next markup, then that markup. Text plays no
    // part in a parameter tree, so it is checked and dropped.
    bool readContent()
    {
        while (p < end && *p != '<')
        {
            if (*p == '&')
            {
                scratch.clear();
                if (! readReference (scratch))
                    return false;
            }
            else
            {
                ++p;
            }
        }

        if (p == end)
            return false;

        if (startsWith (p, end, "<!--"))
            return skipComment();

        if (startsWith (p, end, "<![CDATA["))
        {
            const auto close = std::string_view (p + 9, (size_t) (end - p - 9)).find ("]]>");
            if (close == std::string_view::npos)
                return false;
            p += 9 + close + 3;
            return true;
        }

        if (startsWith (p, end, "</"))
        {
            p += 2;
            const auto name = readName();
            skipSpace();
            if (name != open.back().name || p == end || *p != '>')
                return false;
            ++p;
            open.pop_back();
            --depth;
            return true;
        }

        // Processing instructions, declarations and anything else.
        if (p + 1 == end || ! isNameCharacter (p[1]))
            return false;

        return readStartTag();
    }

    const char* p;
    const char* const end;
    int depth = 0;

    struct Open
    {
        std::string_view name;
        juce::ValueTree tree;
    };
    std::vector<Open> open;
    std::unordered_set<std::string_view> foreignNames;
    std::string attributeValue, scratch;
};

// Text editors on Windows save "Unicode" text as UTF-16 with a byte-order mark, and the framework's
// own file reader took such files. Malformed text (an unpaired surrogate) is refused as malformed
// UTF-8 is. A NUL ends the text, as it does for UTF-8.
std::optional<std::string> decodeUtf16 (const unsigned char* bytes, size_t numBytes)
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

    std::string text;
    text.reserve (numBytes);

    for (size_t i = 0, numUnits = numBytes / 2; i < numUnits; ++i)
    {
        auto c = unitAt (i);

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

        appendUtf8 (text, c);
    }

    return text;
}

juce::ValueTree parseText (const char* text, size_t length, size_t maxBytes)
{
    if (length == 0 || length > maxBytes)
        return {};

    Reader reader (text, length);
    return reader.read() ? reader.root : juce::ValueTree();
}
} // namespace

juce::ValueTree parseUtf8 (const void* data, size_t numBytes, size_t maxBytes)
{
    auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 3 && (unsigned char) bytes[0] == 0xef && (unsigned char) bytes[1] == 0xbb
        && (unsigned char) bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    if (numBytes > maxBytes)
        return {};

    const auto length = (size_t) (std::find (bytes, bytes + numBytes, 0) - bytes);

    if (! UntrustedFiles::isWellFormedUtf8 (bytes, length))
        return {};

    return parseText (bytes, length, maxBytes);
}

juce::ValueTree parseFileContents (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (numBytes > (size_t) maxFileBytes)
        return {};

    if (numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        const auto text = decodeUtf16 (bytes, numBytes);

        if (! text.has_value())
            return {};

        return parseText (text->data(), text->size(), maxTextBytes);
    }

    return parseUtf8 (bytes, numBytes);
}

double readNumber (std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isSpace (text[i]))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = (text[i++] == '-');

    const auto rest = text.substr (i);
    double value = 0.0;
    const auto [end, error] = std::from_chars (rest.data(), rest.data() + rest.size(), value);

    if (error == std::errc::invalid_argument)
        return negative ? -0.0 : 0.0;

    if (error == std::errc::result_out_of_range)
    {
        // Too large or too small for a double. The decimal exponent of the first significant digit
        // tells which, counted in a way that cannot overflow.
        const auto number = std::string_view (rest.data(), (size_t) (end - rest.data()));
        long long position = 0;
        bool significant = false, afterPoint = false;
        size_t k = 0;

        for (; k < number.size() && number[k] != 'e' && number[k] != 'E'; ++k)
        {
            if (number[k] == '.')
                afterPoint = true;
            else if (number[k] != '0' || significant)
                significant = true, position += afterPoint ? 0 : 1;
            else if (afterPoint)
                --position;
        }

        long long exponent = 0;
        if (k < number.size())
        {
            const bool negativeExponent = (k + 1 < number.size() && number[k + 1] == '-');
            for (++k; k < number.size(); ++k)
                if (number[k] >= '0' && number[k] <= '9')
                    exponent = std::min (exponent * 10 + (number[k] - '0'), 1000000000LL);
            if (negativeExponent)
                exponent = -exponent;
        }

        const auto magnitude = (position + exponent > 0) ? std::numeric_limits<double>::max() : 0.0;
        return negative ? -magnitude : magnitude;
    }

    return negative ? -value : value;
}
} // namespace UntrustedXml
