#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Current preset state, factory presets and user preset files. Only the construction that the
// processor needs exists so far.
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    PresetManager (const PresetManager&) = delete;
    PresetManager& operator= (const PresetManager&) = delete;

private:
    juce::AudioProcessorValueTreeState& apvts;
};
