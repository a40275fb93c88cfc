#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Current preset state, factory presets and user preset files. Only the interface that the
// editor uses exists so far; the behaviour comes with the preset work.
class PresetManager
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void presetChanged() = 0;
    };

    struct UserPreset
    {
        juce::String name;
        juce::File file;
    };

    struct FactoryPreset
    {
        const char* name;
        int category;
        const char* description;
        float sensitivity, depth, attack, release;
        bool autoSensitivity, autoRelease;
        float activeRangeLow, activeRangeHigh, outputGainDb, mix;
        int stereoSidechainMode;
    };

    static constexpr int numFactoryPresets = 14;
    static const FactoryPreset factoryPresets[numFactoryPresets];

    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    PresetManager (const PresetManager&) = delete;
    PresetManager& operator= (const PresetManager&) = delete;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void loadFactoryPreset (int index);
    bool loadUserPreset (int index);
    void saveUserPreset (const juce::String& name);
    void refreshUserPresets();
    static juce::File getPresetFolder();

    int getCurrentFactoryIndex() const;
    int getCurrentUserIndex() const;
    bool isModified() const;
    juce::String getCurrentPresetName() const;
    const std::vector<UserPreset>& getUserPresets() const;

private:
    juce::AudioProcessorValueTreeState& apvts;
    std::vector<UserPreset> userPresets;
};
