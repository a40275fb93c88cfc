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

// Typed text back to a value in the parameter's own unit. Each reads the text that its
// value-to-text function writes, and what a user types instead: a comma for the decimal point, a
// "+" sign, no unit or the parameter's own unit after the number, and for frequencies a k or K
// after the number for thousands ("2k", "1.3 kHz"). Whatever else follows the number is ignored;
// a text that starts with no number reads as 0, as the framework's own reading does.
float sensitivityFromText (const juce::String& text);
float depthFromText (const juce::String& text);
float attackFromText (const juce::String& text);
float releaseFromText (const juce::String& text);
float frequencyFromText (const juce::String& text);
float mixFromText (const juce::String& text);
float outputGainFromText (const juce::String& text);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The tree starts each parameter at its default pushed through the skewed range and back, without
// snapping (99.99999 for a release of 100 ms), and would save that. This puts every value of a new
// tree on its parameter's grid, where the defaults are; call it once, right after building the
// tree and before anything else uses it.
void storeDefaultsExactly (juce::AudioProcessorValueTreeState& tree);
