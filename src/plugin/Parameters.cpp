#include "plugin/Parameters.h"

#include "io/UntrustedXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

// Each constant is defined in declaration order within this one translation unit, so they are
// built in that order when the module loads.
namespace ParamIDs
{
const juce::String sensitivity{"sensitivity"};
const juce::String depth{"depth"};
const juce::String attack{"attack"};
const juce::String release{"release"};
const juce::String autoSensitivity{"autoSensitivity"};
const juce::String autoRelease{"autoRelease"};
const juce::String activeRangeLow{"activeRangeLow"};
const juce::String activeRangeHigh{"activeRangeHigh"};
const juce::String outputGainDb{"outputGainDb"};
const juce::String mix{"mix"};
const juce::String stereoSidechainMode{"stereoSidechainMode"};
} // namespace ParamIDs

namespace ParamNames
{
const juce::String sensitivity{"Sensitivity"};
const juce::String depth{"Depth"};
const juce::String attack{"Attack"};
const juce::String release{"Release"};
const juce::String autoSensitivity{"Auto Sensitivity"};
const juce::String autoRelease{"Auto Release"};
const juce::String activeRangeLow{"Active Range Low"};
const juce::String activeRangeHigh{"Active Range High"};
const juce::String outputGainDb{"Output Gain"};
const juce::String mix{"Mix"};
const juce::String stereoSidechainMode{"Sidechain Mode"};
} // namespace ParamNames

namespace
{
// Hosts may change LC_NUMERIC, which printf-style formatting follows, and some locales' decimal
// separators are not even one byte long; to_chars rounds the same way but ignores the locale.
juce::String oneDecimal (float value)
{
    char buffer[64];
    const auto result =
        std::to_chars (buffer, buffer + sizeof (buffer), static_cast<double> (value), std::chars_format::fixed, 1);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String wholeNumber (float value)
{
    const float shifted = value + 0.5f;
    return juce::String (static_cast<int> (shifted));
}

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Pasted text and many keyboard layouts put a no-break or thin space between a number and its unit.
// The framework's trimming asks the C library, whose answer depends on LC_CTYPE (a thin space is a
// space in "C.UTF-8" but not in "C", a no-break space in neither), so the spaces are listed here:
// the ASCII white space and every space separator of Unicode (category Zs).
bool isSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
           || c == 0x202f || c == 0x205f || c == 0x3000;
}

juce::String::CharPointerType skipSpaces (juce::String::CharPointerType p) noexcept
{
    while (isSpace (*p))
        ++p;
    return p;
}

// The typographic minus is what word processors and some hosts' own texts put there.
bool isMinus (juce::juce_wchar c) noexcept { return c == '-' || c == 0x2212; }

struct TypedNumber
{
    double value = 0.0; // infinite for "-inf"
    juce::String unit;  // the word after the number, without the spaces before it
};

// The number at the start of a typed text, or nothing when the text does not start with one. The
// digits are read with from_chars, which, like to_chars above, never looks at the locale, so a host
// that changed LC_NUMERIC cannot turn "1.5" into 1; from_chars alone would also read "inf" and
// "nan", so only digits reach it.
std::optional<TypedNumber> readTypedNumber (const juce::String& text)
{
    auto p = skipSpaces (text.getCharPointer());

    const bool negative = isMinus (*p);
    if (negative || *p == '+')
        ++p;

    std::string number;
    int integerDigits = 0;
    for (; isDigit (*p); ++p, ++integerDigits)
        number += (char) *p;

    // Thousands: one to three digits that do not start with 0, then groups of exactly three.
    if (integerDigits >= 1 && integerDigits <= 3 && number[0] != '0')
    {
        while (*p == ',' && isDigit (p[1]) && isDigit (p[2]) && isDigit (p[3]) && ! isDigit (p[4]))
        {
            ++p;
            for (int i = 0; i < 3; ++i, ++p)
                number += (char) *p;
            integerDigits += 3;
        }
    }

    int fractionDigits = 0;
    if ((*p == '.' || *p == ',') && isDigit (p[1]))
    {
        number += '.';
        for (++p; isDigit (*p); ++p, ++fractionDigits)
            number += (char) *p;
    }
    else if (*p == '.' && integerDigits > 0)
    {
        ++p;
    }

    TypedNumber typed;

    if (integerDigits + fractionDigits == 0)
    {
        // Silence on a meter reads "-inf dB"; a value of any other infinity means nothing.
        const auto word = juce::String (p).initialSectionContainingOnly ("abcdefghijklmnopqrstuvwxyz"
                                                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        const bool infinity = word.equalsIgnoreCase ("inf") || word.equalsIgnoreCase ("infinity");
        if (negative && (infinity || *p == 0x221e))
        {
            p += infinity ? word.length() : 1;
            typed.value = -std::numeric_limits<double>::infinity();
        }
        else
        {
            return std::nullopt;
        }
    }
    else
    {
        double magnitude = 0.0;
        const auto result =
            std::from_chars (number.data(), number.data() + number.size(), magnitude, std::chars_format::fixed);

        // Far too many digits: past any range, or (only zeros before the point) next to nothing.
        if (result.ec == std::errc::result_out_of_range)
            magnitude =
                number.find_first_not_of ("0.") < (size_t) integerDigits ? std::numeric_limits<double>::max() : 0.0;
        typed.value = negative ? -magnitude : magnitude;
    }

    typed.unit = juce::String (skipSpaces (p));
    return typed;
}

// The word that starts a unit, in lower case ("s" of "s", "ms" of "ms/beat").
juce::String unitWord (const juce::String& unit)
{
    return unit.initialSectionContainingOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toLowerCase();
}

std::optional<float> toFloat (double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isinf (value))
        return (float) value;
    return (float) juce::jlimit (-largest, largest, value);
}

// A plain number in the parameter's own unit; a unit typed after it changes nothing.
std::optional<float> plainFromText (const juce::String& text)
{
    const auto typed = readTypedNumber (text);
    if (! typed || std::isinf (typed->value))
        return std::nullopt;
    return toFloat (typed->value);
}

std::optional<float> decibelsFromText (const juce::String& text)
{
    const auto typed = readTypedNumber (text);
    if (! typed)
        return std::nullopt;
    return toFloat (typed->value);
}

// Times are shown in milliseconds, but a time is as often thought of, and typed, in seconds.
std::optional<float> millisecondsFromText (const juce::String& text)
{
    const auto typed = readTypedNumber (text);
    if (! typed || std::isinf (typed->value))
        return std::nullopt;

    const auto word = unitWord (typed->unit);
    const bool seconds = word == "s" || word == "sec" || word == "secs" || word == "second" || word == "seconds";
    return toFloat (seconds ? typed->value * 1000.0 : typed->value);
}
} // namespace

juce::String sensitivityToText (float value, int) { return oneDecimal (value) + " dBFS"; }
juce::String depthToText (float value, int) { return oneDecimal (value) + " dB"; }
juce::String attackToText (float value, int) { return oneDecimal (value) + " ms"; }
juce::String releaseToText (float value, int) { return wholeNumber (value) + " ms"; }
juce::String mixToText (float value, int) { return wholeNumber (value) + " %"; }

juce::String frequencyToText (float value, int)
{
    if (value >= 1000.0f)
        return oneDecimal (value / 1000.0f) + " kHz";
    return wholeNumber (value) + " Hz";
}

juce::String outputGainToText (float value, int)
{
    if (value > 0.0f)
        return "+" + oneDecimal (value) + " dB";
    return oneDecimal (value) + " dB";
}

std::optional<float> sensitivityFromText (const juce::String& text) { return decibelsFromText (text); }
std::optional<float> depthFromText (const juce::String& text) { return decibelsFromText (text); }
std::optional<float> attackFromText (const juce::String& text) { return millisecondsFromText (text); }
std::optional<float> releaseFromText (const juce::String& text) { return millisecondsFromText (text); }
std::optional<float> mixFromText (const juce::String& text) { return plainFromText (text); }
std::optional<float> outputGainFromText (const juce::String& text) { return decibelsFromText (text); }

// The display switches to kHz at 1000, so "1.3 kHz" must read as 1300; "2k" and "2 k" are what
// people type for the same.
std::optional<float> frequencyFromText (const juce::String& text)
{
    const auto typed = readTypedNumber (text);
    if (! typed || std::isinf (typed->value))
        return std::nullopt;

    const bool thousands = typed->unit.startsWithChar ('k') || typed->unit.startsWithChar ('K');
    return toFloat (thousands ? typed->value * 1000.0 : typed->value);
}

namespace
{
constexpr bool hostPositionsAreAPermutation()
{
    for (std::size_t position = 0; position < numParameters; ++position)
    {
        int rows = 0;
        for (const auto& row : parameterTable)
            rows += row.hostPosition == (int) position ? 1 : 0;
        if (rows != 1)
            return false;
    }
    return true;
}
static_assert (hostPositionsAreAPermutation(), "every parameter needs its own place in the host's list");

// A float parameter whose typed text may hold no number at all ("", "abc", "--"): then it answers
// its current value, so the host's text entry and the knob's text box leave the value as it was.
// The framework's own float parameter can only answer a number for every text.
class TypedFloatParameter final : public juce::AudioParameterFloat
{
public:
    TypedFloatParameter (const juce::ParameterID& id, const ParameterDescriptor& row)
        : juce::AudioParameterFloat (
            id, row.name, juce::NormalisableRange<float> (row.start, row.end, row.step, row.skew), row.defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (row.unit).withStringFromValueFunction (row.toText)),
          fromText (row.fromText)
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        const auto typed = fromText (text);
        if (! typed)
            return convertTo0to1 (get());

        // Clamped first: "-inf" is the lowest value, and the range's snapping needs a finite one.
        return convertTo0to1 (juce::jlimit (range.start, range.end, *typed));
    }

private:
    std::optional<float> (*fromText) (const juce::String& text);
};

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterDescriptor& row)
{
    const juce::ParameterID id{row.id, 1};

    switch (row.kind)
    {
        case ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue >= 0.5f);

        case ParameterKind::choice:
        {
            juce::StringArray texts;
            for (int i = 0; i <= (int) row.end; ++i)
                texts.add (row.choiceTexts[i]);
            return std::make_unique<juce::AudioParameterChoice> (id, row.name, texts, (int) row.defaultValue);
        }

        case ParameterKind::continuous:
            break;
    }

    return std::make_unique<TypedFloatParameter> (id, row);
}
} // namespace

const ParameterDescriptor* findParameter (const juce::String& id) noexcept
{
    for (const auto& row : parameterTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int position = 0; position < (int) numParameters; ++position)
        for (const auto& row : parameterTable)
            if (row.hostPosition == position)
                layout.add (createParameter (row));

    return layout;
}

void storeDefaultsExactly (juce::AudioProcessorValueTreeState& tree)
{
    static const juce::Identifier idKey{"id"}, valueKey{"value"};

    for (auto* parameter : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        // The raw value first: the tree's own listener then finds nothing to change.
        const float value = ranged->convertFrom0to1 (ranged->getValue());
        if (auto* raw = tree.getRawParameterValue (ranged->paramID))
            raw->store (value);

        // The tree already holds the inexact value, and would keep it: it writes a raw value back
        // only when the two differ by more than a rounding error.
        auto child = tree.state.getChildWithProperty (idKey, ranged->paramID);
        if (child.isValid())
            child.setProperty (valueKey, value, nullptr);
    }
}

void readParameterValues (juce::ValueTree& parameterTree)
{
    static const juce::Identifier idID{"id"}, valueID{"value"};
    constexpr auto largest = (double) std::numeric_limits<float>::max();

    const auto namesParameter = [] (const juce::var& id)
    {
        return std::any_of (std::begin (parameterTable), std::end (parameterTable),
                            [&] (const auto& parameter) { return id.toString() == parameter.id; });
    };

    for (auto child : parameterTree)
    {
        // Only the children the parameters read; other values stay as they came.
        if (! child.hasProperty (valueID) || ! namesParameter (child.getProperty (idID)))
            continue;

        const auto& property = child.getProperty (valueID);
        double number = 0.0;

        if (property.isString())
        {
            const auto text = property.toString();
            number = UntrustedXml::readNumber (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }
        else if (property.isInt() || property.isInt64() || property.isDouble() || property.isBool())
        {
            number = (double) property;
        }
        else
        {
            child.removeProperty (valueID, nullptr);
            continue;
        }

        if (std::isfinite (number))
            child.setProperty (valueID, juce::jlimit (-largest, largest, number), nullptr);
        else
            child.removeProperty (valueID, nullptr);
    }
}

bool fitsWithWidestValues (juce::ValueTree& parameterTree, const std::function<bool (const juce::ValueTree&)>& fits)
{
    static const juce::Identifier idID{"id"}, valueID{"value"}, childType{"PARAM"};

    // A value is a float written as a double: at most a sign, "0.", 20 decimal places and no
    // exponent, or 15 significant digits with an exponent. Wider than both, with room to spare.
    static const juce::String widestValue = juce::String::repeatedString ("0", 32);

    // Widened in place and put back afterwards: a copy of a tree near the size limit costs as much
    // as reading it.
    struct Widened
    {
        juce::ValueTree child;
        juce::var previous;
        bool hadValue = false, appended = false;
    };
    std::array<Widened, numParameters> widened;
    size_t count = 0;

    for (const auto& parameter : parameterTable)
    {
        juce::ValueTree connected;
        for (int i = parameterTree.getNumChildren(); --i >= 0 && ! connected.isValid();)
            if (parameterTree.getChild (i).getProperty (idID).toString() == parameter.id)
                connected = parameterTree.getChild (i);

        auto& w = widened[count++];

        if (! connected.isValid())
        {
            connected = juce::ValueTree (childType);
            connected.setProperty (idID, parameter.id, nullptr);
            parameterTree.appendChild (connected, nullptr);
            w.appended = true;
        }

        w.child = connected;
        w.hadValue = connected.hasProperty (valueID);
        w.previous = connected.getProperty (valueID);
        connected.setProperty (valueID, widestValue, nullptr);
    }

    const bool result = fits (parameterTree);

    // In reverse, so that the appended children leave from the end and every property returns to
    // its place.
    while (count > 0)
    {
        auto& w = widened[--count];

        if (w.appended)
            parameterTree.removeChild (w.child, nullptr);
        else if (w.hadValue)
            w.child.setProperty (valueID, w.previous, nullptr);
        else
            w.child.removeProperty (valueID, nullptr);
    }

    return result;
}
