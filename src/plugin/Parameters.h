#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The one table of parameter identifiers. The declaration order is also the order in which the
// processor caches its raw value pointers and the preset manager registers its listeners; the host
// sees the layout order of createParameterLayout, which differs in its last three entries.
namespace ParamIDs
{
extern const juce::String sensitivity;
extern const juce::String depth;
extern const juce::String attack;
extern const juce::String release;
extern const juce::String autoSensitivity;
extern const juce::String autoRelease;
extern const juce::String activeRangeLow;
extern const juce::String activeRangeHigh;
extern const juce::String outputGainDb;
extern const juce::String mix;
extern const juce::String stereoSidechainMode;
} // namespace ParamIDs

namespace ParamNames
{
extern const juce::String sensitivity;
extern const juce::String depth;
extern const juce::String attack;
extern const juce::String release;
extern const juce::String autoSensitivity;
extern const juce::String autoRelease;
extern const juce::String activeRangeLow;
extern const juce::String activeRangeHigh;
extern const juce::String outputGainDb;
extern const juce::String mix;
extern const juce::String stereoSidechainMode;
} // namespace ParamNames

enum class SidechainMode
{
    stereo = 0,
    max = 1,
    side = 2
};

juce::String sensitivityToText (float value, int maximumLength);
juce::String depthToText (float value, int maximumLength);
juce::String attackToText (float value, int maximumLength);
juce::String releaseToText (float value, int maximumLength);
juce::String frequencyToText (float value, int maximumLength);
juce::String mixToText (float value, int maximumLength);
juce::String outputGainToText (float value, int maximumLength);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
