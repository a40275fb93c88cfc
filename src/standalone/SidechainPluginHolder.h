#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <optional>

// Plays a processor from the audio device with its sidechain: device inputs 1 and 2 feed the main
// bus, inputs 3 and 4 the sidechain, and the main output goes to the device's first two outputs.
// A pair with only one of its inputs active hears that input on both channels; a pair with none is
// silent. While the input is muted (the framework's guard against a feedback loop) every input is
// silent.
//
// A device passes its active inputs only, packed in the order of their numbers, so the player must
// know which are active. A device may report more active inputs than it passes: JUCE's ALSA device,
// on a card whose input count is fixed, reports every input it opened (the card gives all or none)
// but passes only those it was asked for. The player cannot tell which of them it was given, so it
// then plays every input as silent and says so (inputsAgreeWithDevice), for the holder to open the
// device again with all of them.
class SidechainAudioPlayer final : public juce::AudioIODeviceCallback
{
public:
    explicit SidechainAudioPlayer (const std::atomic<bool>& inputMuted);
    ~SidechainAudioPlayer() override;

    // Message thread. Prepares the processor with the sidechain enabled when a device runs, and
    // releases the one played before; the processor must stay alive until it is replaced.
    void setProcessor (juce::AudioProcessor* processorToPlay);

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    static constexpr int mainInputs = 2, keyInputs = 2, numInputs = mainInputs + keyInputs;

    // Whether, since the device last started, it passed as many inputs as it reports active.
    enum class InputAgreement
    {
        notYetPlayed,
        agrees,
        disagrees
    };
    InputAgreement inputsAgreeWithDevice() const noexcept { return inputAgreement.load(); }

private:
    void prepareProcessor();
    void releaseProcessor();

    const std::atomic<bool>& muted;

    // Held by the message thread while it changes what is played; the audio thread only tries it
    // and plays silence for that block when it cannot have it.
    juce::CriticalSection lock;
    juce::AudioProcessor* processor = nullptr;
    bool prepared = false;
    double sampleRate = 0.0;
    int blockSize = 0;

    // Where each of the device's first four inputs arrives in a callback; -1 when it is not active.
    int inputSlot[numInputs] = {-1, -1, -1, -1};
    int numActiveInputs = 0;
    std::atomic<InputAgreement> inputAgreement{InputAgreement::notYetPlayed};
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainAudioPlayer)
};

// The processor's layout in the Standalone: stereo main input and output, and the stereo
// sidechain enabled. Returns false when the processor refuses it.
bool enableStereoSidechain (juce::AudioProcessor& processor);

// The framework's Standalone holder, playing the processor with its sidechain. The framework's own
// player plays the main bus only: it chooses the processor's layout from the device's number of
// inputs and disables every other bus, so a key could never arrive. Here that player is left
// without a processor (it then only writes silence), and a SidechainAudioPlayer on the same device
// plays the processor instead. The device is opened with four inputs unless saved settings say
// otherwise. A device that passes fewer inputs than it reports active is opened again with all
// that it reports, so that what the audio settings show as active is what the player hears.
class SidechainPluginHolder final : public juce::StandalonePluginHolder
{
public:
    SidechainPluginHolder (juce::PropertySet* settingsToUse, bool takeOwnershipOfSettings);
    ~SidechainPluginHolder() override;

    // The processor is built with its sidechain enabled; the framework's holder disables it.
    void createPlugin() override;
    void deletePlugin() override;

    // Hands the processor to the sidechain player, taking it from the framework's player first
    // (the framework's "Reset to default state" gives it back to its own).
    void startPlayingWithSidechain();
    void stopPlayingWithSidechain();

    SidechainAudioPlayer sidechainPlayer;

private:
    void openWithTheInputsTheDeviceReports();

    // The player learns of a disagreement on the audio thread, which must not post messages; the
    // message thread looks at intervals. The framework's holder has its own timer for MIDI devices.
    juce::TimedCallback agreementCheck{[this] { openWithTheInputsTheDeviceReports(); }};

    // The inputs the device was last opened again with: a device that disagrees with those too is
    // left silent rather than opened again and again.
    std::optional<juce::BigInteger> reopenedWithInputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainPluginHolder)
};
