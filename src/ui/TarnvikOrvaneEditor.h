#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TarnvikOrvaneProcessor;

// The plug-in's window. So far only its fixed size exists; the controls come later.
class TarnvikOrvaneEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnvikOrvaneEditor (TarnvikOrvaneProcessor& processor);
    ~TarnvikOrvaneEditor() override;

    void paint (juce::Graphics& g) override;

private:
    TarnvikOrvaneProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvikOrvaneEditor)
};
