// A VST3 plug-in that only applies a gain, with the same buses as Tarnvik Orvane (stereo input and
// output, an optional stereo sidechain). bench/engine_bench hosts it exactly as it hosts the real
// plug-in, so that its cost per block is the host's and the VST3 wrapper's own per-call overhead,
// which the bench takes off the plug-in's cost.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class GainOnlyProcessor final : public juce::AudioProcessor
{
public:
    GainOnlyProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                              .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
    {
        addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID{"gain", 1}, "Gain", 0.0f, 2.0f, 1.0f));
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const auto stereo = juce::AudioChannelSet::stereo();
        if (layout.getMainInputChannelSet() != stereo || layout.getMainOutputChannelSet() != stereo)
            return false;
        return layout.inputBuses.size() < 2 || layout.inputBuses[1].isDisabled() || layout.inputBuses[1] == stereo;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        auto main = getBusBuffer (buffer, true, 0);
        const float g = gain->get();
        for (int c = 0; c < main.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (main.getWritePointer (c), g, main.getNumSamples());
    }

    const juce::String getName() const override { return "Tarnvik Gain Only"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Init"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioParameterFloat* gain = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GainOnlyProcessor(); }
