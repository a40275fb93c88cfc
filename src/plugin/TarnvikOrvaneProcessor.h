#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/DisplayAnalyser.h"
#include "dsp/EngineConstants.h"
#include "dsp/SidechainAnalyser.h"
#include "dsp/SpectralDuckerState.h"
#include "dsp/StftChannel.h"
#include "plugin/Parameters.h"
#include "presets/PresetManager.h"

#include <atomic>

class TarnvikOrvaneProcessor : public juce::AudioProcessor
{
public:
    TarnvikOrvaneProcessor();
    ~TarnvikOrvaneProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    // The host's bypass: the input delayed by the reported latency, while the engine keeps running
    // on it so that switching back is seamless.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;

    // The host stopped: forgets all audio heard so far. Safe on the audio thread.
    void reset() override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The bytes of text getStateInformation writes for a parameter tree: the tree within the state's
    // root element, on one line.
    static size_t stateTextSize (const juce::ValueTree& parameters);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The parameters' defaults, where the ducker starts from at each prepare.
    static SpectralDuckerState::StartValues duckerStartValues();

    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;

    std::atomic<float>* sensitivityParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* autoSensitivityParam = nullptr;
    std::atomic<float>* autoReleaseParam = nullptr;
    std::atomic<float>* activeRangeLowParam = nullptr;
    std::atomic<float>* activeRangeHighParam = nullptr;
    std::atomic<float>* outputGainDbParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* stereoSidechainModeParam = nullptr;

    // The engine. Every buffer has a fixed size, so all of it is allocated with the processor.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoothed{0.0f};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoothed{0.0f};
    // Share of the delayed dry input in the output: 0 while processing, 1 while bypassed, and a
    // short crossfade between them when the host switches.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassShare{0.0f};
    SidechainAnalyser sidechainAnalyser;
    // The sidechain's right channel, in every mode and in lockstep with sidechainAnalyser (which
    // takes the left channel in Max mode), so that a switch into Max finds its ring full. Its
    // transform runs only for Max, whose key is the larger of the two channels' magnitudes per bin.
    SidechainAnalyser sidechainRightAnalyser;
    float maxKeyMagnitudes[numBins] = {};
    SpectralDuckerState duckerState;
    StftChannel stftChannels[2];
    float dryDelayBuffer[2][fftSize] = {};
    int32_t dryDelayIndex = 0;
    DisplayAnalyser inputAnalyser;
    DisplayAnalyser outputAnalyser;

    // Published for the editor: written by the audio thread, read by the editor's timers.
    std::atomic<float> inputRms{0.0f};
    std::atomic<float> sidechainRms{0.0f};
    std::atomic<bool> sidechainConnected{false};
    std::atomic<float> sidechainSideRms{0.0f};

private:
    static BusesProperties makeBuses();
    void syncParameters() noexcept;
    void startSmoothersAtTargets() noexcept;
    // Clears the analysers, the ducker and the STFT channels: fills of fixed-size memory only. A
    // restart of the ducker also returns its level tracker and threshold to their prepared values.
    void resetEngine (bool restartDucker) noexcept;
    void processAudio (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    // From a prepare or reset until the first samples: both paths are silent for a whole latency
    // then, so the first block's bypass state applies without a fade.
    bool bypassStartsAtOnce = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvikOrvaneProcessor)
};
