/*
 * Tests the Standalone's route from a sound device into the processor. A fake four-input card is
 * installed in a SidechainPluginHolder's device manager. Its play method drives the callback the
 * manager registered, block by block, so the processor receives inputs 1 + 2 as main and 3 + 4 as
 * key. Each fixture test starts with all four inputs active and the input unmuted, then reads the
 * processor's atomics and the output level. The tests that build a window move the fixture's
 * holder into it and skip when there is no display.
 */
#include "plugin/TarnvikOrvaneProcessor.h"
#include "standalone/FixedSizeStandaloneWindow.h"
#include "standalone/InputPairsList.h"
#include "standalone/StandaloneAudioSettings.h"
#include "support/MessagePump.h"
#include "support/Signals.h"
#include "ui/GRReadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The Standalone's audio path from the device to the engine: a sound card with four inputs, the main
// signal on inputs 1 + 2 and the key on 3 + 4, as the README tells a user to connect them.
namespace
{
// The only rate the fake card offers, so the manager opens at it; levelDb's 0.2 s window is 9600
// samples at this rate.
constexpr double rate = 48000.0;
// The card's only block size: two seconds of signal, 96000 samples, come out as 187 full blocks
// and a last one of 256.
constexpr int deviceBlock = 512;

// A sound card that plays when the test says so, with the callback the device manager gave it.
class FakeDevice final : public juce::AudioIODevice
{
public:
    // The name matches the one FakeDeviceType lists, so the manager's lookup by name finds this
    // card.
    FakeDevice()
        : juce::AudioIODevice ("Fake card", "Fake")
    {
    }

    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
    // Four names make the manager's input mask four bits wide, which useInputs addresses with
    // masks such as 0b1111.
    juce::StringArray getInputChannelNames() override { return {"In 1", "In 2", "In 3", "In 4"}; }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {deviceBlock}; }
    int getDefaultBufferSize() override { return deviceBlock; }

    // Keeps the masks the manager asked for, so getActiveInputChannels reports exactly them; the
    // empty error string makes every open succeed.
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }

    // The callback is prepared before it is stored, so play never reaches one that has not been
    // told the device is starting.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    // The pointer is cleared before audioDeviceStopped runs, so isPlaying is already false and a
    // later play sends nothing.
    void stop() override
    {
        if (auto* stopped = std::exchange (callback, nullptr))
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return deviceBlock; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Plays the signals of the active inputs, in the order of their numbers, as the card's own
    // thread would; returns the first output.
    std::vector<float> play (const std::vector<std::vector<float>>& inputs)
    {
        // The length comes from the first signal, so inputs must not be empty and every signal
        // must be at least this long.
        const int n = (int) inputs.front().size();
        // The second output is filled by the callback and thrown away; only the first is returned.
        std::vector<float> out ((size_t) n), right ((size_t) n);

        // The last block is shortened: with n = 96000 it starts at 95744 and carries min (512,
        // 256) = 256 samples.
        for (int start = 0; start < n; start += deviceBlock)
        {
            // One pointer per signal given, not per active input: the three-input case passes
            // three.
            std::vector<const float*> in;
            for (const auto& signal : inputs)
                in.push_back (signal.data() + start);
            float* outs[] = {out.data() + start, right.data() + start};
            // With no callback, as after stop, the output stays all zeros.
            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (in.data(), (int) in.size(), outs, 2,
                                                            std::min (deviceBlock, n - start), {});
        }
        return out;
    }

private:
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeDeviceType final : public juce::AudioIODeviceType
{
public:
    FakeDeviceType()
        : juce::AudioIODeviceType ("Fake")
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {"Fake card"}; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Any non-null device maps to index 0, since this type only ever lists one.
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    // False makes the manager pick one device for both directions, which is this card.
    bool hasSeparateInputsAndOutputs() const override { return false; }
    // Each call builds a new card; the caller takes ownership, as createDevice requires.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new FakeDevice(); }
};

struct StandaloneSidechainTest : ::testing::Test
{
    void SetUp() override
    {
        // Each test gets a fresh holder. The fake type is added after it is built, and selecting
        // that type opens the card and makes it current.
        holder = std::make_unique<SidechainPluginHolder> (nullptr, false);
        holder->deviceManager.addAudioDeviceType (std::make_unique<FakeDeviceType>());
        holder->deviceManager.setCurrentAudioDeviceType ("Fake", true);
        ASSERT_NE (device(), nullptr);

        // Unmuting goes through a Value, and the holder's muteInput flag follows it only once
        // messages are pumped, so the wait is needed before playing.
        useInputs (0b1111);
        holder->getMuteInputValue().setValue (false);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! holder->muteInput.load(); }));
    }

    FakeDevice* device() { return dynamic_cast<FakeDevice*> (holder->deviceManager.getCurrentAudioDevice()); }

    // Turning off default channels makes the manager keep the exact mask. setAudioDeviceSetup
    // returns an error string that is empty on success.
    void useInputs (int bits)
    {
        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.useDefaultInputChannels = false;
        setup.inputChannels = bits;
        ASSERT_TRUE (holder->deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    }

    // Reads the mask back as a number: inputs 1 to 3 read as 0b0111, which is 7.
    int activeInputs() { return holder->deviceManager.getAudioDeviceSetup().inputChannels.toInteger(); }

    TarnvikOrvaneProcessor& processor() { return dynamic_cast<TarnvikOrvaneProcessor&> (*holder->processor); }

    // The largest reduction over all bands, starting from zero, so zero means no band reduced the
    // gain.
    float largestReduction()
    {
        float largest = 0.0f;
        for (const auto& gr : processor().duckerState.displayGainReductionDb)
            largest = std::max (largest, gr.load());
        return largest;
    }

    std::unique_ptr<SidechainPluginHolder> holder;
};

// Two seconds of a 1 kHz tone as the main signal, and a key at the same frequency.
const auto tone = signals::sine ((int) (2 * rate), 1000.0, 0.5f, rate);
// Amplitude 1.0 gives a key RMS of 1/√2 ≈ 0.707, the value the ducked cases expect in
// sidechainRms.
const auto key = signals::sine ((int) (2 * rate), 1000.0, 1.0f, rate);
const std::vector<float> silence (tone.size(), 0.0f);

// RMS of the last 0.2 s, 9600 samples, relative to the tone's own RMS of 0.5/√2 ≈ 0.354. An
// untouched tone gives 0 dB, and -24 dB means an RMS of about 0.022.
double levelDb (const std::vector<float>& out)
{
    const auto end = out.size();
    return 20.0 * std::log10 (signals::rmsOf (out, end - (size_t) (0.2 * rate), end) / (0.5 / std::sqrt (2.0)));
}
} // namespace

TEST_F (StandaloneSidechainTest, TheKeyOnInputs3And4DucksTheMainSignal)
{
    // The processor plays with its sidechain, whatever the framework's own player chose for it.
    EXPECT_EQ (processor().wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // Bus 1 is the sidechain input; two stereo buses make the four channels counted next.
    ASSERT_EQ (processor().getBusCount (true), 2);
    EXPECT_TRUE (processor().getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor().getTotalNumInputChannels(), 4);

    struct Case
    {
        const char* what;
        int inputs;
        std::vector<std::vector<float>> signals;
        bool ducked;
    };
    // The two undamped cases check that the key alone triggers ducking: a silent key and a missing
    // key both leave the tone as it came in.
    const Case cases[] = {
        {"key on inputs 3 + 4", 0b1111, {tone, tone, key, key}, true},
        {"inputs 3 + 4 silent", 0b1111, {tone, tone, silence, silence}, false},
        {"the key on input 3 alone", 0b0111, {tone, tone, key}, true},
        {"only inputs 1 + 2 active", 0b0011, {tone, tone}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        useInputs (c.inputs);
        // Confirms the manager opened exactly the mask asked for before anything is played.
        ASSERT_EQ (activeInputs(), c.inputs);

        const auto out = device()->play (c.signals);

        // Expected in every case, even when inputs 3 + 4 are switched off.
        EXPECT_TRUE (processor().sidechainConnected.load());
        if (c.ducked)
        {
            EXPECT_NEAR (processor().sidechainRms.load(), 1.0 / std::sqrt (2.0), 0.01);
            EXPECT_GT (largestReduction(), 20.0f);
            EXPECT_NEAR (levelDb (out), -24.0, 1.5) << "the main signal, ducked by the default depth";
        }
        else
        {
            // Exact zeros: any nonzero level or reduction here would mean the key picked up
            // something from the main pair.
            EXPECT_EQ (processor().sidechainRms.load(), 0.0f);
            EXPECT_EQ (largestReduction(), 0.0f);
            EXPECT_NEAR (levelDb (out), 0.0, 0.01) << "the main signal, as it came in";
        }
    }
}

TEST_F (StandaloneSidechainTest, AMutedInputMutesTheKeyToo)
{
    // As in SetUp, the flag only follows the Value once messages are pumped.
    holder->getMuteInputValue().setValue (true);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return holder->muteInput.load(); }));

    const auto out = device()->play ({tone, tone, key, key});
    EXPECT_EQ (processor().sidechainRms.load(), 0.0f);
    EXPECT_EQ (largestReduction(), 0.0f);
    // The largest output sample must be 0, so no positive sample reaches the output while muted.
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 0.0f);
}

TEST_F (StandaloneSidechainTest, TheAudioSettingsKeepBothInputPairsActive)
{
    // Starts with only the main pair active, so the first flip has to add 3 + 4 rather than find
    // them already on.
    useInputs (0b0011);
    StandaloneAudioSettings settings (*holder);

    auto* inputPairs = findInputPairsList (settings);
    ASSERT_NE (inputPairs, nullptr);
    // Two rows, one for each pair of the card's four inputs.
    ASSERT_EQ (inputPairs->getListBoxModel()->getNumRows(), 2);

    // Return on a row flips its pair, as a click on its tick does.
    const auto flip = [&] (int row)
    {
        inputPairs->selectRow (row);
        inputPairs->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };

    // Row 1 adds bits 3 + 4 to 0b0011, giving 0b1111; row 0 then clears bits 1 + 2, leaving
    // 0b1100.
    flip (1);
    EXPECT_EQ (activeInputs(), 0b1111) << "ticking 3 + 4 keeps 1 + 2";
    flip (0);
    EXPECT_EQ (activeInputs(), 0b1100) << "unticking 1 + 2 keeps 3 + 4";
}

// The editor in the Standalone's window, as a user sees it while a key arrives.
TEST_F (StandaloneSidechainTest, TheEditorShowsTheKeyAndTheReduction)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // The holder moves into the window, so from here the card is reached through the window's
    // holder.
    auto window =
        std::make_unique<FixedSizeStandaloneWindow> ("Tarnvik Orvane", juce::Colours::black, std::move (holder));
    // The window holds its holder by the base type; this test built it as a SidechainPluginHolder.
    auto& windowHolder = static_cast<SidechainPluginHolder&> (*window->pluginHolder);
    auto* fake = dynamic_cast<FakeDevice*> (windowHolder.deviceManager.getCurrentAudioDevice());
    ASSERT_NE (fake, nullptr);

    // Also after "Reset to default state", which builds a new processor and a new editor.
    for (const bool afterReset : {false, true})
    {
        SCOPED_TRACE (afterReset ? "after a reset to the default state" : "as built");
        // The reset builds a new processor and editor, so the editor is fetched again on each pass
        // while the same card keeps playing.
        if (afterReset)
            window->resetToDefaultState();

        auto* editor = window->getAudioProcessor()->getActiveEditor();
        ASSERT_NE (editor, nullptr);

        const auto labelStartingWith = [editor] (const juce::String& start)
        {
            for (auto* child : editor->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    if (label->getText().startsWith (start))
                        return label->getText();
            return juce::String();
        };
        const auto readout = [editor]
        {
            for (auto* child : editor->getChildren())
                if (auto* gr = dynamic_cast<TVN::GRReadout*> (child))
                    return gr->valueText;
            return juce::String();
        };

        // play runs synchronously on this thread, but the readout updates through messages, hence
        // the pumping until it passes 20 dB.
        fake->play ({tone, tone, key, key});
        ASSERT_TRUE (pumpMessagesUntil ([&] { return readout().getFloatValue() > 20.0f; })) << readout();

        const auto sidechain = labelStartingWith ("Sidechain:");
        EXPECT_TRUE (sidechain.endsWith ("[active]")) << sidechain;
        // The key's level is shown as a number, not as silence.
        EXPECT_FALSE (sidechain.contains ("-inf")) << sidechain;
        EXPECT_TRUE (labelStartingWith ("Spectral ducker live").isNotEmpty()) << "the status line";
    }
}

// The bar that says the input is muted has its own way to the settings, which must be these too.
TEST_F (StandaloneSidechainTest, TheMutedInputBarOpensTheseSettings)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // Muted before the window is built, so the bar with its own Settings button shows from the
    // start.
    holder->getMuteInputValue().setValue (true);
    auto window =
        std::make_unique<FixedSizeStandaloneWindow> ("Tarnvik Orvane", juce::Colours::black, std::move (holder));
    window->setVisible (true);

    // Looks through the top-level windows for a dialog whose content is the audio settings.
    const auto settingsDialog = []() -> juce::DialogWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dynamic_cast<StandaloneAudioSettings*> (dialog->getContentComponent()) != nullptr)
                    return dialog;
        return nullptr;
    };

    for (const bool afterReset : {false, true})
    {
        SCOPED_TRACE (afterReset ? "after a reset to the default state" : "as built");
        if (afterReset)
            window->resetToDefaultState();

        std::vector<juce::Button*> shown;
        // Collects every showing "Settings..." button at any depth; exactly one, the muted bar's,
        // must be visible.
        std::function<void (juce::Component&)> find = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    if (button->getButtonText() == "Settings..." && button->isShowing())
                        shown.push_back (button);
                find (*child);
            }
        };
        ASSERT_TRUE (pumpMessagesUntil (
            [&]
            {
                // Cleared on each poll, so buttons found by earlier polls are not counted twice.
                shown.clear();
                find (*window->getContentComponent());
                return shown.size() == 1;
            }))
            << shown.size() << " buttons shown";

        shown.front()->triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return settingsDialog() != nullptr; }));
        // Closes the dialog and waits until it is gone, so the next pass starts with no settings
        // dialog open.
        settingsDialog()->exitModalState (0);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return settingsDialog() == nullptr; }));
    }
}

// With no sound device no block is played, yet the app has connected the sidechain itself: the
// status line must not send the user to a DAW's routing.
TEST (StandaloneWithoutDevice, TheStatusLineSaysTheSidechainIsConnected)
{
    // With the device closed, no callback ever runs, so anything the status line shows comes from
    // the holder alone.
    auto holder = std::make_unique<SidechainPluginHolder> (nullptr, false);
    holder->deviceManager.closeAudioDevice();
    ASSERT_EQ (holder->deviceManager.getCurrentAudioDevice(), nullptr);

    // As built, and after "Reset to default state", which builds a new processor.
    for (const bool afterReset : {false, true})
    {
        SCOPED_TRACE (afterReset ? "after a reset to the default state" : "as built");
        if (afterReset)
        {
            // The same stop, delete, create and start steps that rebuild the processor in a reset.
            holder->stopPlayingWithSidechain();
            holder->deletePlugin();
            holder->createPlugin();
            holder->startPlayingWithSidechain();
        }

        // The editor is owned here, not by a window; editorBeingDeleted tells the processor before
        // this pointer destroys it at the end of the pass.
        std::unique_ptr<juce::AudioProcessorEditor> editor (holder->processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        const auto labels = [&editor]
        {
            juce::StringArray texts;
            for (auto* child : editor->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    texts.add (label->getText());
            return texts;
        };

        // Waits for the sidechain label to appear, then pumps 100 ms more so a later update could
        // still replace its text before it is checked.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return labels().joinIntoString ("\n").contains ("Sidechain:"); }));
        pumpMessagesFor (100);
        const auto texts = labels().joinIntoString ("\n");
        EXPECT_FALSE (texts.contains ("DAW")) << texts;
        EXPECT_FALSE (texts.contains ("[not connected]")) << texts;
        EXPECT_TRUE (texts.contains ("[active]")) << texts;
        EXPECT_TRUE (texts.contains ("Sidechain bus active, waiting for first FFT frame...")) << texts;

        holder->processor->editorBeingDeleted (editor.get());
    }
}
