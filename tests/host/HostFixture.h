#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

// Loads the built VST3 bundle through JUCE's own VST3 hosting, the way a DAW does. The bundle is
// scanned once per test program; each test gets a fresh instance.
namespace host
{
// The module binary sits in <bundle>/Contents/<architecture>-linux/.
inline juce::File bundleFile()
{
    return juce::File (TVN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat vst3;
    return vst3;
}

inline const juce::OwnedArray<juce::PluginDescription>& scannedTypes()
{
    static juce::OwnedArray<juce::PluginDescription> types = []
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format().findAllTypesForFile (found, bundleFile().getFullPathName());
        return found;
    }();
    return types;
}

inline std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0, int blockSize = 512)
{
    if (scannedTypes().isEmpty())
        return {};

    juce::String error;
    auto instance = format().createInstanceFromDescription (*scannedTypes()[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// Finds a parameter by the name the host shows.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* p : processor.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Enables the sidechain bus as stereo, the way a host does before it routes a key signal.
inline bool enableStereoSidechain (juce::AudioProcessor& processor)
{
    auto layout = processor.getBusesLayout();
    if (layout.inputBuses.size() < 2)
        return false;
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    return processor.setBusesLayout (layout);
}
} // namespace host
