#include "standalone/InputPairsList.h"
#include "standalone/StandaloneAudioSettings.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/Signals.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The Standalone on a sound card as ALSA presents most USB interfaces: four inputs whose count is
// fixed, so the driver opens all four whatever is asked of it. The card is an ALSA configuration of
// the test's own: its inputs are read from a file and its two outputs written into a pipe that the
// test reads, one recording per opening of the device, so the test hears what each restart of the
// device played.
namespace
{
constexpr double rate = 48000.0;
constexpr int deviceBlock = 512;
constexpr int signalLength = (int) (3 * rate);

constexpr double mainHz = 1000.0, bassHz = 100.0, markerHz = 3000.0;
constexpr float mainAmplitude = 0.25f, markerAmplitude = 0.25f;

// The card and its files, in a folder of the test's own; ALSA reads no other configuration.
class FixedFourInputCard
{
public:
    FixedFourInputCard()
    {
        writeInputs();
        ::mkfifo (outputPipe().getFullPathName().toRawUTF8(), 0600);
        recorder = std::thread ([this] { record(); });

        // "multi" fixes the channel count to its bindings; "file" above it reads and writes the data.
        const auto fixedCount = [] (int channels)
        {
            juce::String bindings;
            for (int c = 0; c < channels; ++c)
                bindings << c << " { slave a; channel " << c << " } ";
            return "{ type multi; slaves.a { pcm { type null } channels " + juce::String (channels) + " } bindings { "
                   + bindings + "} }";
        };

        juce::String config;
        config << "pcm.!default {\n"
               << "  type asym\n"
               << "  playback.pcm { type file; slave.pcm " << fixedCount (2) << " file \"|{ printf " << openingMarker
               << "; exec cat; } > '" << outputPipe().getFullPathName() << "'\" format raw }\n"
               << "  capture.pcm { type file; slave.pcm " << fixedCount (4) << " file \"/dev/null\" infile \""
               << inputFile().getFullPathName() << "\" format raw }\n"
               << "  hint { show on; description \"Four-input card\" }\n"
               << "}\n";
        const auto configFile = folder.getChildFile ("asound.conf");
        configFile.replaceWithText (config);

        configPath.emplace ("ALSA_CONFIG_PATH", configFile.getFullPathName());
    }

    // The device must be closed by now.
    ~FixedFourInputCard()
    {
        configPath.reset();

        // The recorder waits for the next writer; this one ends it.
        stopping = true;
        if (const int fd = ::open (outputPipe().getFullPathName().toRawUTF8(), O_WRONLY); fd >= 0)
            ::close (fd);
        recorder.join();
    }

    // What each opening of the device played, oldest first: the first channel, then the second.
    struct Recording
    {
        std::vector<float> channels[2];
    };

    std::vector<Recording> recordings()
    {
        const std::lock_guard<std::mutex> lock (recordingsLock);
        return played;
    }

    // How much the latest opening of the device has played so far.
    size_t newestLength()
    {
        const std::lock_guard<std::mutex> lock (recordingsLock);
        return played.empty() ? 0 : played.back().channels[0].size();
    }

    void forgetRecordings()
    {
        const std::lock_guard<std::mutex> lock (recordingsLock);
        played.clear();
    }

private:
    juce::File inputFile() const { return folder.getChildFile ("in.raw"); }
    juce::File outputPipe() const { return folder.getChildFile ("out.pipe"); }

    // The main signal on inputs 1 + 2, a 1 kHz tone over a 100 Hz one; the key on 3 + 4, loud at
    // 1 kHz and with a marker at 3 kHz that the main signal does not have, so that the key heard on
    // an output is told apart from a main signal that was not ducked.
    void writeInputs() const
    {
        const auto tone = signals::sine (signalLength, mainHz, mainAmplitude, rate);
        const auto bass = signals::sine (signalLength, bassHz, mainAmplitude, rate);
        const auto keyTone = signals::sine (signalLength, mainHz, 1.0f, rate);
        const auto marker = signals::sine (signalLength, markerHz, markerAmplitude, rate);

        juce::FileOutputStream out (inputFile());
        for (size_t i = 0; i < (size_t) signalLength; ++i)
        {
            const float main = tone[i] + bass[i], key = keyTone[i] + marker[i];
            for (const float sample : {main, main, key, key})
                out.writeFloat (sample);
        }
    }

    // A card with no clock of its own runs as fast as it is read: this reads about twenty times as
    // fast as the card would play, so that the input file is not used up before the device has a
    // callback (each block of output is the block of input read with it, callback or none). Each
    // opening of the device starts a writer that sends the marker first; the pause after it gives
    // the device time to take its callback, as the first blocks fill the pipes.
    void record()
    {
        std::vector<char> pending;
        char bytes[8192];

        while (! stopping)
        {
            const int fd = ::open (outputPipe().getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd < 0)
                return;

            for (ssize_t n; (n = ::read (fd, bytes, sizeof (bytes))) > 0;)
            {
                pending.insert (pending.end(), bytes, bytes + n);
                const size_t frames = pending.size() / frameBytes;
                bool opened = false;
                {
                    const std::lock_guard<std::mutex> lock (recordingsLock);
                    for (size_t f = 0; f < frames; ++f)
                    {
                        const char* frame = pending.data() + f * frameBytes;
                        if (std::memcmp (frame, openingMarker, frameBytes) == 0)
                        {
                            played.emplace_back();
                            opened = true;
                        }
                        else if (! played.empty() && played.back().channels[0].size() < (size_t) signalLength)
                        {
                            for (size_t c = 0; c < 2; ++c)
                            {
                                float sample;
                                std::memcpy (&sample, frame + c * sizeof (float), sizeof (float));
                                played.back().channels[c].push_back (sample);
                            }
                        }
                    }
                }
                pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) (frames * frameBytes));
                std::this_thread::sleep_for (std::chrono::milliseconds (opened ? 100 : 1));
            }
            ::close (fd);
        }
    }

    // One frame of two 32-bit samples; the marker's bytes are no pair of samples the device plays.
    static constexpr size_t frameBytes = 2 * sizeof (float);
    static constexpr char openingMarker[] = "TVNOPEN!";

    TemporaryFolder temporary{"tvn-alsa-"};
    const juce::File folder = temporary.folder;
    std::optional<ScopedEnvironment> configPath;
    std::atomic<bool> stopping{false};
    std::mutex recordingsLock;
    std::vector<Recording> played;
    std::thread recorder;
};

// The level of one frequency in a stretch of a signal, in dB against the amplitude given.
double levelDb (const std::vector<float>& signal, size_t from, size_t to, double hz, float amplitude)
{
    std::complex<double> sum;
    for (size_t i = from; i < to; ++i)
        sum += (double) signal[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return 20.0 * std::log10 (std::max (1e-12, 2.0 * std::abs (sum) / (double) (to - from)) / amplitude);
}

struct StandaloneAlsaTest : ::testing::Test
{
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        card = std::make_unique<FixedFourInputCard>();
        holder = std::make_unique<SidechainPluginHolder> (nullptr, false);

        auto* device = holder->deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << "the ALSA configuration was not taken";
        ASSERT_EQ (device->getInputChannelNames().size(), 4);

        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.sampleRate = rate;
        setup.bufferSize = deviceBlock;
        setup.useDefaultInputChannels = false;
        setup.inputChannels = 0b1111;
        ASSERT_TRUE (holder->deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
        ASSERT_EQ (holder->deviceManager.getAudioDeviceSetup().sampleRate, rate);

        holder->getMuteInputValue().setValue (false);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! holder->muteInput.load(); }));

        StandaloneAudioSettings::showDialog (*holder);
        ASSERT_TRUE (pumpMessagesUntil ([] { return inputPairs() != nullptr; }));
    }

    void TearDown() override
    {
        if (auto* dialog = settingsDialog())
        {
            dialog->exitModalState (0);
            EXPECT_TRUE (pumpMessagesUntil ([] { return settingsDialog() == nullptr; }));
        }
        holder = nullptr;
        card = nullptr;
    }

    static juce::DialogWindow* settingsDialog()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dynamic_cast<StandaloneAudioSettings*> (dialog->getContentComponent()) != nullptr)
                    return dialog;
        return nullptr;
    }

    // The list of input pairs, the one the "Active input channels:" caption belongs to.
    static juce::ListBox* inputPairs()
    {
        auto* dialog = settingsDialog();
        if (dialog == nullptr || ! dialog->isShowing())
            return nullptr;

        auto* found = findInputPairsList (*dialog);
        return found != nullptr && found->getListBoxModel()->getNumRows() == 2 ? found : nullptr;
    }

    // A click on a row's tick box, through the dialog's window as the mouse would send it.
    static void clickTick (int row)
    {
        auto* list = inputPairs();
        ASSERT_NE (list, nullptr);
        auto* dialog = settingsDialog();
        auto* peer = dialog->getPeer();
        ASSERT_NE (peer, nullptr);

        const auto rowArea = list->getRowPosition (row, true);
        const auto tick = dialog->getLocalPoint (
            list, juce::Point<int> (rowArea.getX() + list->getRowHeight() / 2, rowArea.getCentreY()));
        const auto at = tick.toFloat();

        for (const int buttons : {(int) juce::ModifierKeys::leftButtonModifier, 0})
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                    juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
    }

    // Whether each pair shows ticked: either of its inputs active, as the dialog draws it.
    std::pair<bool, bool> shownTicked()
    {
        const auto inputs = holder->deviceManager.getAudioDeviceSetup().inputChannels;
        return {inputs[0] || inputs[1], inputs[2] || inputs[3]};
    }

    // After a change of the inputs: the device restarts, perhaps more than once, and plays the
    // input file to its end. No opening of the device lets the key reach the outputs, and the last
    // one ducks with both pairs shown ticked.
    void expectDuckingWithoutTheKeyOnTheOutputs()
    {
        const auto playedItAll = [&]
        { return pumpMessagesUntil ([&] { return card->newestLength() >= (size_t) signalLength; }, 10000); };
        ASSERT_TRUE (playedItAll()) << "the device played " << card->newestLength() << " samples";
        pumpMessagesFor (300);
        ASSERT_TRUE (playedItAll()) << "the device played " << card->newestLength() << " samples";

        // The card gives all four inputs or none, and the dialog shows them as they are.
        EXPECT_EQ (shownTicked(), std::make_pair (true, true));
        const auto recordings = card->recordings();

        for (size_t r = 0; r < recordings.size(); ++r)
        {
            SCOPED_TRACE ("opening " + std::to_string (r + 1) + " of " + std::to_string (recordings.size()));

            for (const auto& channel : recordings[r].channels)
            {
                // From a little after the start: a device restarted at once may have played little.
                const size_t from = (size_t) (0.5 * rate), to = channel.size();
                if (to < from + (size_t) (rate / 10))
                    continue;

                EXPECT_LT (levelDb (channel, from, to, markerHz, markerAmplitude), -60.0) << "the key is heard";

                if (r + 1 < recordings.size())
                    continue;

                // Where the ducking has settled.
                const size_t settled = (size_t) (1.5 * rate);
                EXPECT_NEAR (levelDb (channel, settled, to, mainHz, mainAmplitude), -24.0, 2.0)
                    << "the 1 kHz tone, ducked by the default depth";
                EXPECT_NEAR (levelDb (channel, settled, to, bassHz, mainAmplitude), 0.0, 0.5)
                    << "the 100 Hz tone, left alone";
            }
        }
        card->forgetRecordings();
    }

    std::unique_ptr<FixedFourInputCard> card;
    std::unique_ptr<SidechainPluginHolder> holder;
};
} // namespace

TEST_F (StandaloneAlsaTest, ClicksOnTheInputPairsKeepTheKeyOffTheOutputs)
{
    // Each box twice, each box first, and the two boxes in turn.
    const std::vector<std::vector<int>> orders = {{1, 1}, {0, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}, {1, 0, 1, 0}};
    card->forgetRecordings();

    for (size_t o = 0; o < orders.size(); ++o)
    {
        for (size_t step = 0; step < orders[o].size(); ++step)
        {
            const int row = orders[o][step];
            SCOPED_TRACE ("order " + std::to_string (o + 1) + ", click " + std::to_string (step + 1) + " on "
                          + (row == 0 ? "1 + 2" : "3 + 4"));

            clickTick (row);
            expectDuckingWithoutTheKeyOnTheOutputs();
        }
    }
}

// A settings file of an earlier version may hold one pair only; the card opens all four inputs.
TEST_F (StandaloneAlsaTest, SettingsWithOnePairOpenTheCardAsItIs)
{
    for (const int pair : {0b0011, 0b1100})
    {
        SCOPED_TRACE (pair == 0b0011 ? "inputs 1 + 2" : "inputs 3 + 4");
        card->forgetRecordings();

        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.inputChannels = pair;
        ASSERT_TRUE (holder->deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
        expectDuckingWithoutTheKeyOnTheOutputs();

        // What the settings file will hold.
        const auto saved = holder->deviceManager.createStateXml();
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceInChans"), "1111");
    }
}
