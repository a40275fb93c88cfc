#include "standalone/SidechainPluginHolder.h"

#include "plugin/TarnvikOrvaneProcessor.h"

#include <algorithm>

SidechainAudioPlayer::SidechainAudioPlayer (const std::atomic<bool>& inputMuted)
    : muted (inputMuted)
{
}

SidechainAudioPlayer::~SidechainAudioPlayer() { setProcessor (nullptr); }

void SidechainAudioPlayer::setProcessor (juce::AudioProcessor* processorToPlay)
{
    const juce::ScopedLock sl (lock);

    if (processorToPlay == processor)
        return;

    releaseProcessor();
    processor = processorToPlay;
    prepareProcessor();
}

void SidechainAudioPlayer::prepareProcessor()
{
    if (processor == nullptr || sampleRate <= 0.0 || blockSize <= 0)
        return;

    const bool keyed = enableStereoSidechain (*processor);
    jassert (keyed);
    juce::ignoreUnused (keyed);

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    processor->prepareToPlay (sampleRate, blockSize);
    prepared = true;
}

void SidechainAudioPlayer::releaseProcessor()
{
    if (processor != nullptr && prepared)
        processor->releaseResources();
    prepared = false;
}

void SidechainAudioPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const juce::ScopedLock sl (lock);

    releaseProcessor();

    sampleRate = device->getCurrentSampleRate();
    blockSize = device->getCurrentBufferSizeSamples();

    // The device passes its active inputs only, in the order of their numbers.
    const auto active = device->getActiveInputChannels();
    for (int input = 0, slot = 0; input < numInputs; ++input)
        inputSlot[input] = active[input] ? slot++ : -1;
    numActiveInputs = active.countNumberOfSetBits();
    inputAgreement = InputAgreement::notYetPlayed;

    buffer.setSize (numInputs, juce::jmax (1, blockSize));
    midi.ensureSize (2048);
    prepareProcessor();
}

void SidechainAudioPlayer::audioDeviceStopped()
{
    const juce::ScopedLock sl (lock);
    releaseProcessor();
    sampleRate = 0.0;
    blockSize = 0;
}

void SidechainAudioPlayer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                             float* const* outputChannelData, int numOutputChannels,
                                                             int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const auto silence = [&]
    {
        for (int c = 0; c < numOutputChannels; ++c)
            if (outputChannelData[c] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);
    };

    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || processor == nullptr || ! prepared)
        return silence();

    const juce::ScopedTryLock processorLock (processor->getCallbackLock());
    if (! processorLock.isLocked() || processor->isSuspended())
        return silence();

    // Inputs packed from another set than the one reported cannot be told apart: the key might be
    // played as the main signal.
    const bool inputsKnown = numInputChannels == numActiveInputs;
    inputAgreement.store (inputsKnown ? InputAgreement::agrees : InputAgreement::disagrees, std::memory_order_relaxed);

    const bool inputMuted = muted.load() || ! inputsKnown;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);

        for (int c = 0; c < numInputs; ++c)
        {
            // The other input of the same pair stands in for one that is not active.
            const int slot = inputSlot[c] >= 0 ? inputSlot[c] : inputSlot[c ^ 1];
            float* to = buffer.getWritePointer (c);

            if (inputMuted || slot < 0 || slot >= numInputChannels || inputChannelData[slot] == nullptr)
                juce::FloatVectorOperations::clear (to, n);
            else
                juce::FloatVectorOperations::copy (to, inputChannelData[slot] + start, n);
        }

        // The main output is channels 0 and 1 of the same buffer, written in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numInputs, n);
        midi.clear();
        processor->processBlock (block, midi);

        for (int c = 0; c < numOutputChannels; ++c)
        {
            if (outputChannelData[c] == nullptr)
                continue;
            if (c < 2)
                juce::FloatVectorOperations::copy (outputChannelData[c] + start, block.getReadPointer (c), n);
            else
                juce::FloatVectorOperations::clear (outputChannelData[c] + start, n);
        }
    }
}

bool enableStereoSidechain (juce::AudioProcessor& processor)
{
    if (processor.getBusCount (true) < 2)
        return false;

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    return processor.setBusesLayout (layout);
}

namespace
{
// The framework's holder opens the device with as many inputs as this asks for.
juce::Array<juce::StandalonePluginHolder::PluginInOuts> fourInputsTwoOutputs()
{
    return {{(short) SidechainAudioPlayer::numInputs, 2}};
}
} // namespace

SidechainPluginHolder::SidechainPluginHolder (juce::PropertySet* settingsToUse, bool takeOwnershipOfSettings)
    : juce::StandalonePluginHolder (settingsToUse, takeOwnershipOfSettings, juce::String(), nullptr,
                                    fourInputsTwoOutputs(), false),
      sidechainPlayer (muteInput)
{
    // The framework's constructor has started its own player already.
    startPlayingWithSidechain();
    deviceManager.addAudioCallback (&sidechainPlayer);
    agreementCheck.startTimer (100);
}

SidechainPluginHolder::~SidechainPluginHolder()
{
    agreementCheck.stopTimer();
    deviceManager.removeAudioCallback (&sidechainPlayer);
    stopPlayingWithSidechain();
}

void SidechainPluginHolder::createPlugin()
{
    juce::StandalonePluginHolder::createPlugin();
    enableStereoSidechain (*processor);
}

void SidechainPluginHolder::deletePlugin()
{
    stopPlayingWithSidechain();
    juce::StandalonePluginHolder::deletePlugin();
}

void SidechainPluginHolder::startPlayingWithSidechain()
{
    // Never both players at once: the framework's would set its own layout on the processor while
    // this one plays it.
    stopPlaying();
    sidechainPlayer.setProcessor (nullptr);

    // Also while no device runs, so that the editor shows the sidechain as connected. The processor
    // says so from its blocks, and with no device it plays none: the app connects the sidechain, so
    // it says so for it until a device runs.
    if (processor != nullptr && enableStereoSidechain (*processor))
        if (auto* ours = dynamic_cast<TarnvikOrvaneProcessor*> (processor.get()))
            ours->sidechainConnected.store (true);

    sidechainPlayer.setProcessor (processor.get());
}

void SidechainPluginHolder::stopPlayingWithSidechain() { sidechainPlayer.setProcessor (nullptr); }

void SidechainPluginHolder::openWithTheInputsTheDeviceReports()
{
    switch (sidechainPlayer.inputsAgreeWithDevice())
    {
        case SidechainAudioPlayer::InputAgreement::notYetPlayed:
            return;
        case SidechainAudioPlayer::InputAgreement::agrees:
            reopenedWithInputs.reset();
            return;
        case SidechainAudioPlayer::InputAgreement::disagrees:
            break;
    }

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    const auto reported = device->getActiveInputChannels();
    if (reopenedWithInputs == reported)
        return;
    reopenedWithInputs = reported;

    // The settings, and with them the dialog's ticks and the settings file, already hold the inputs
    // the device reports; asking for the same setup again would not restart it, so it is closed.
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels = reported;
    deviceManager.closeAudioDevice();
    deviceManager.setAudioDeviceSetup (setup, true);
}
