#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Parameter trees that the plug-in writes longer than it reads them: every character outside
// printable ASCII becomes a reference ("ä", 2 bytes, becomes "&#228;", 6), a quote inside a value in
// single quotes becomes "&quot;", and preset files are indented, one line per element. Each kind
// repeats one piece n times in a PARAMETERS element that sets mix to 42.
namespace ExpandingTexts
{
struct Kind
{
    const char* name;
    std::string open, piece, close;
};

inline const std::vector<Kind>& kinds()
{
    static const std::string mix42 = "<PARAM id=\"mix\" value=\"42\"/>";
    static const std::string chain = []
    {
        std::string text;
        for (int depth = 0; depth < 60; ++depth)
            text += "<a>";
        for (int depth = 0; depth < 60; ++depth)
            text += "</a>";
        return text;
    }();

    static const std::vector<Kind> list = {
        {"two-byte characters", " foreign=\"", "\xc3\xa4", "\">" + mix42},
        {"four-byte characters", " foreign=\"", "\xf0\x9f\x98\x80", "\">" + mix42},
        {"tabs", " foreign=\"", "\t", "\">" + mix42},
        {"quotes in single quotes", " foreign='", "\"", "'>" + mix42},
        {"elements", ">" + mix42, "<e/>", ""},
        {"nested chains", ">" + mix42, chain, ""},
    };
    return list;
}

inline std::string parameters (const Kind& kind, size_t count)
{
    std::string text = "<PARAMETERS" + kind.open;
    text.reserve (text.size() + count * kind.piece.size() + kind.close.size() + 13);
    for (size_t i = 0; i < count; ++i)
        text += kind.piece;
    return text + kind.close + "</PARAMETERS>";
}

// The largest count that `taken` holds for, given that it holds for 0 and not for `refused`, and
// holds up to some count and for none above it.
inline size_t largestTaken (const std::function<bool (size_t)>& taken, size_t refused)
{
    size_t low = 0, high = refused;
    while (high - low > 1)
    {
        const auto middle = low + (high - low) / 2;
        (taken (middle) ? low : high) = middle;
    }
    return low;
}
} // namespace ExpandingTexts
