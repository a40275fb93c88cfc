#include "plugin/Parameters.h"

#include <charconv>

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
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), static_cast<double> (value),
                                       std::chars_format::fixed, 1);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String wholeNumber (float value)
{
    const float shifted = value + 0.5f;
    return juce::String (static_cast<int> (shifted));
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

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    using Attributes = juce::AudioParameterFloatAttributes;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const juce::String& id, const juce::String& name, Range range, float defaultValue,
                               const juce::String& unit, juce::String (*toText) (float, int))
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{id, 1}, name, range, defaultValue,
            Attributes().withLabel (unit).withStringFromValueFunction (toText)));
    };

    addFloat (ParamIDs::sensitivity, ParamNames::sensitivity, Range (-80.0f, -20.0f, 0.1f, 1.0f), -50.0f, "dBFS", sensitivityToText);
    addFloat (ParamIDs::depth, ParamNames::depth, Range (0.0f, 36.0f, 0.1f, 0.5f), 24.0f, "dB", depthToText);
    addFloat (ParamIDs::attack, ParamNames::attack, Range (0.1f, 50.0f, 0.1f, 0.3f), 5.0f, "ms", attackToText);
    addFloat (ParamIDs::release, ParamNames::release, Range (10.0f, 1000.0f, 1.0f, 0.4f), 100.0f, "ms", releaseToText);

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ParamIDs::autoSensitivity, 1},
                                                            ParamNames::autoSensitivity, false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ParamIDs::autoRelease, 1},
                                                            ParamNames::autoRelease, false));

    addFloat (ParamIDs::activeRangeLow, ParamNames::activeRangeLow, Range (20.0f, 20000.0f, 1.0f, 0.25f), 20.0f, "Hz", frequencyToText);
    addFloat (ParamIDs::activeRangeHigh, ParamNames::activeRangeHigh, Range (20.0f, 20000.0f, 1.0f, 0.25f), 20000.0f, "Hz", frequencyToText);
    addFloat (ParamIDs::mix, ParamNames::mix, Range (0.0f, 100.0f, 0.1f, 1.0f), 100.0f, "%", mixToText);

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ParamIDs::stereoSidechainMode, 1},
                                                              ParamNames::stereoSidechainMode,
                                                              juce::StringArray{"Stereo", "Max", "Side"}, 0));

    addFloat (ParamIDs::outputGainDb, ParamNames::outputGainDb, Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f, "dB", outputGainToText);

    return layout;
}
