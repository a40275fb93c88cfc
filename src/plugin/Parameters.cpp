#include "plugin/Parameters.h"

#include <algorithm>
#include <charconv>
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

struct TypedNumber
{
    double value = 0.0;
    std::string after; // what follows the number, without the spaces before it
};

// The number at the start of a typed text. from_chars, like to_chars above, never looks at the
// locale, so a host that changed LC_NUMERIC cannot turn "1.5" into 1; a comma is taken as the
// decimal point for the users who type one.
TypedNumber readTypedNumber (const juce::String& text)
{
    std::string s = text.trim().toStdString();
    std::replace (s.begin(), s.end(), ',', '.');

    size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;

    // Only digits may start the number: from_chars would also read "inf" and "nan".
    if (i == s.size() || ! ((s[i] >= '0' && s[i] <= '9') || s[i] == '.'))
        return {};

    double magnitude = 0.0;
    const auto result = std::from_chars (s.data() + i, s.data() + s.size(), magnitude, std::chars_format::fixed);
    if (result.ec != std::errc())
        return {};

    TypedNumber typed;
    typed.value = negative ? -magnitude : magnitude;
    typed.after.assign (result.ptr, (size_t) (s.data() + s.size() - result.ptr));
    typed.after.erase (0, typed.after.find_first_not_of (' '));
    return typed;
}

// The number in the parameter's own unit; a unit typed after it changes nothing.
float numberFromText (const juce::String& text) { return (float) readTypedNumber (text).value; }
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

float sensitivityFromText (const juce::String& text) { return numberFromText (text); }
float depthFromText (const juce::String& text) { return numberFromText (text); }
float attackFromText (const juce::String& text) { return numberFromText (text); }
float releaseFromText (const juce::String& text) { return numberFromText (text); }
float mixFromText (const juce::String& text) { return numberFromText (text); }
float outputGainFromText (const juce::String& text) { return numberFromText (text); }

// The display switches to kHz at 1000, so "1.3 kHz" must read as 1300; "2k" and "2 k" are what
// people type for the same.
float frequencyFromText (const juce::String& text)
{
    const auto typed = readTypedNumber (text);
    const bool thousands = ! typed.after.empty() && (typed.after[0] == 'k' || typed.after[0] == 'K');
    return (float) (thousands ? typed.value * 1000.0 : typed.value);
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

    return std::make_unique<juce::AudioParameterFloat> (
        id, row.name, juce::NormalisableRange<float> (row.start, row.end, row.step, row.skew), row.defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (row.unit)
            .withStringFromValueFunction (row.toText)
            .withValueFromStringFunction (row.fromText));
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
