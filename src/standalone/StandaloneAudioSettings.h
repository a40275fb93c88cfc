#pragma once

#include "standalone/SidechainPluginHolder.h"

// The Standalone's "Audio/MIDI Settings": the framework's device selector, with room for both input
// pairs (1 + 2 the main signal, 3 + 4 the key; the framework's own dialog offers as many inputs as
// the main bus has, so ticking one pair unticks the other), and the framework's switch that mutes
// the input against a feedback loop.
class StandaloneAudioSettings final : public juce::Component
{
public:
    explicit StandaloneAudioSettings (SidechainPluginHolder& holder);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    // Shows the settings in a dialog window of their own, as the framework does.
    static void showDialog (SidechainPluginHolder& holder);

private:
    void fitToSelector();

    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label muteLabel{"Feedback Loop:", "Feedback Loop:"};
    juce::ToggleButton muteButton{"Mute audio input"};
    juce::Label keyNote;
    bool laidOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioSettings)
};
