#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>

// The parameter identifiers, in declaration order: the order of parameterTable below, in which the
// processor caches its raw value pointers and the preset manager registers its listeners. The host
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

// Typed text back to a value in the parameter's own unit, for the host's text entry and the knobs'
// text boxes alike. Each reads the text that its value-to-text function writes, and what a user
// types instead: a "+" sign or a minus sign (also the typographic one, U+2212), a decimal comma,
// commas that group thousands ("12,000": a comma followed by exactly three digits, after one to
// three digits that do not start with 0; any other comma is a decimal comma), no unit or a unit
// after the number. A unit changes the value where it names another scale: seconds for the times
// in milliseconds ("0.5 s" is 500 ms), a k or K for the frequencies ("2k", "1.3 kHz"); "-inf" is
// the lowest value of the decibel parameters, as the meters write silence. Whatever else follows
// the number is ignored. A text with no number in it gives no value: the parameter keeps the one
// it has.
std::optional<float> sensitivityFromText (const juce::String& text);
std::optional<float> depthFromText (const juce::String& text);
std::optional<float> attackFromText (const juce::String& text);
std::optional<float> releaseFromText (const juce::String& text);
std::optional<float> frequencyFromText (const juce::String& text);
std::optional<float> mixFromText (const juce::String& text);
std::optional<float> outputGainFromText (const juce::String& text);

// The type of the processor's parameter tree, and so the tag of the tree in a saved state and in a
// user preset file. Tags are checked against this constant rather than against the tree, which
// another thread may be replacing at that moment.
inline constexpr char parameterTreeType[] = "PARAMETERS";

enum class ParameterKind
{
    continuous, // a float on a skewed range, with its own texts
    toggle,     // a bool with the framework's texts
    choice      // one of choiceTexts, by index, with the choice's text
};

// Everything about one parameter that more than one part of the code needs. Values are in the
// parameter's own unit; a toggle's are 0 and 1, a choice's the index of its text.
struct ParameterDescriptor
{
    const juce::String& id;
    const juce::String& name;
    ParameterKind kind;
    int hostPosition; // where the host lists it, from 0

    // The range as the framework snaps and skews it: a toggle's is 0 to 1 and a choice's 0 to its
    // last index, both with step 1. The unit label and the two text functions are the continuous
    // parameters' only; the others keep the framework's texts.
    float start, end, step, skew;
    float defaultValue;
    const char* unit;
    juce::String (*toText) (float value, int maximumLength);
    std::optional<float> (*fromText) (const juce::String& text);

    // Choices only: the texts, one per index.
    const char* const* choiceTexts;

    // How far a continuous value may lie from a factory preset's and still match it: wide enough to
    // absorb the rounding of normalising and back, so a preset just applied matches again. A toggle
    // matches when both sides are on or both off, a choice when the index rounds to the preset's.
    float presetTolerance;
};

inline constexpr const char* sidechainModeTexts[] = {"Stereo", "Max", "Side"};

// One row per parameter, in declaration order. A new parameter is one more row here, its value in
// each factory preset, and its own behaviour: the layout, the preset manager's listeners, loading
// and matching, and the engine's start values all follow this table.
// clang-format off
inline constexpr ParameterDescriptor parameterTable[] = {
    // id, name, kind, host position,
    // start, end, step, skew, default, unit, value to text, text to value, choice texts, preset tolerance
    {ParamIDs::sensitivity, ParamNames::sensitivity, ParameterKind::continuous, 0,
     -80.0f, -20.0f, 0.1f, 1.0f, -50.0f, "dBFS", sensitivityToText, sensitivityFromText, nullptr, 0.05f},
    {ParamIDs::depth, ParamNames::depth, ParameterKind::continuous, 1,
     0.0f, 36.0f, 0.1f, 0.5f, 24.0f, "dB", depthToText, depthFromText, nullptr, 0.05f},
    {ParamIDs::attack, ParamNames::attack, ParameterKind::continuous, 2,
     0.1f, 50.0f, 0.1f, 0.3f, 5.0f, "ms", attackToText, attackFromText, nullptr, 0.05f},
    {ParamIDs::release, ParamNames::release, ParameterKind::continuous, 3,
     10.0f, 1000.0f, 1.0f, 0.4f, 100.0f, "ms", releaseToText, releaseFromText, nullptr, 0.5f},
    {ParamIDs::autoSensitivity, ParamNames::autoSensitivity, ParameterKind::toggle, 4,
     0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, nullptr, nullptr, 0.0f},
    {ParamIDs::autoRelease, ParamNames::autoRelease, ParameterKind::toggle, 5,
     0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, nullptr, nullptr, 0.0f},
    {ParamIDs::activeRangeLow, ParamNames::activeRangeLow, ParameterKind::continuous, 6,
     20.0f, 20000.0f, 1.0f, 0.25f, 20.0f, "Hz", frequencyToText, frequencyFromText, nullptr, 0.5f},
    {ParamIDs::activeRangeHigh, ParamNames::activeRangeHigh, ParameterKind::continuous, 7,
     20.0f, 20000.0f, 1.0f, 0.25f, 20000.0f, "Hz", frequencyToText, frequencyFromText, nullptr, 0.5f},
    {ParamIDs::outputGainDb, ParamNames::outputGainDb, ParameterKind::continuous, 10,
     -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", outputGainToText, outputGainFromText, nullptr, 0.05f},
    {ParamIDs::mix, ParamNames::mix, ParameterKind::continuous, 8,
     0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", mixToText, mixFromText, nullptr, 0.1f},
    {ParamIDs::stereoSidechainMode, ParamNames::stereoSidechainMode, ParameterKind::choice, 9,
     0.0f, 2.0f, 1.0f, 1.0f, 0.0f, "", nullptr, nullptr, sidechainModeTexts, 0.0f},
};
// clang-format on

inline constexpr std::size_t numParameters = std::size (parameterTable);

// The row of a parameter ID; null for an ID that is not in the table.
const ParameterDescriptor* findParameter (const juce::String& id) noexcept;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The tree starts each parameter at its default pushed through the skewed range and back, without
// snapping (99.99999 for a release of 100 ms), and would save that. This puts every value of a new
// tree on its parameter's grid, where the defaults are; call it once, right after building the
// tree and before anything else uses it.
void storeDefaultsExactly (juce::AudioProcessorValueTreeState& tree);

// In each child whose "id" names a parameter, replaces the "value" text by the number it holds, read
// by UntrustedXml::readNumber and limited to the range of float, so the parameters never read the
// text themselves (the framework's reader wrapped large exponents around). Non-finite values are
// removed, so those parameters take their defaults instead of carrying NaN or infinity into the
// audio path. Other children keep their values as they came.
void readParameterValues (juce::ValueTree& parameterTree);

// Whether `parameterTree` fits when as wide as the plug-in may ever write it: `fits` is called on
// the tree with the child that each parameter is connected to (the last child whose "id" names it,
// as the framework connects them) holding a value of the widest text a value is written as, and a
// child appended, as the framework appends one, for each parameter that no child names. The tree is
// put back exactly as it was before this returns. Saving never makes a tree wider than this, and a
// tree read back from what was saved widens to the same again; so a tree taken only when it fits so
// is always written in a form the reader takes again.
bool fitsWithWidestValues (juce::ValueTree& parameterTree, const std::function<bool (const juce::ValueTree&)>& fits);
