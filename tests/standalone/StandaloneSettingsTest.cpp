#include "plugin/TarnvikOrvaneProcessor.h"
#include "support/FolderEntries.h"
#include "support/MessagePump.h"
#include "support/ProcessorValues.h"
#include "support/TemporaryFolder.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
// The built app as a user starts it, with a few variables added to the environment.
class App
{
public:
    explicit App (const std::vector<std::string>& extraEnvironment)
    {
        std::vector<std::string> variables (extraEnvironment);
        for (char** e = environ; *e != nullptr; ++e)
            variables.emplace_back (*e);

        std::vector<char*> envp;
        for (auto& v : variables)
            envp.push_back (v.data());
        envp.push_back (nullptr);

        std::string program = TVN_STANDALONE_BINARY;
        char* argv[] = {program.data(), nullptr};
        if (::posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid = -1;
    }

    ~App()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }
    void interrupt() const { ::kill (pid, SIGINT); }

    // The exit status once it ended by itself (a signal gives 128 + its number); -1 when it was still
    // running after `timeoutMs`.
    int waitForExit (int timeoutMs)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
             juce::Time::getMillisecondCounter() < end;)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
            pumpMessagesFor (20);
        }
        return -1;
    }

private:
    pid_t pid = -1;
};

juce::File settingsFile() { return juce::File ("~/.config").getChildFile ("Tarnvik Orvane.settings"); }

// The framework's own settings store on the same file, to write a file as an earlier version did and
// to read what the app wrote as the framework reads it.
std::unique_ptr<juce::PropertiesFile> frameworkSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

// Settings as a user leaves them, in the framework's own format: a four-input card chosen, the
// input unmuted, every knob away from its default, no window position yet. Returns the knobs' state
// as the file holds it.
juce::String writeRealisticSettings()
{
    TarnvikOrvaneProcessor processor;
    setNonDefaults (processor);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "Four-input card");
    setup.setAttribute ("audioInputDeviceName", "Four-input card");
    setup.setAttribute ("audioDeviceRate", 48000.0);
    setup.setAttribute ("audioDeviceBufferSize", 512);
    setup.setAttribute ("audioDeviceInChans", "1111");
    setup.setAttribute ("audioDeviceOutChans", "11");

    auto settings = frameworkSettings (settingsFile());
    settings->setValue ("audioSetup", &setup);
    settings->setValue ("shouldMuteInput", false);
    settings->setValue ("filterState", state.toBase64Encoding());
    EXPECT_TRUE (settings->save());
    return state.toBase64Encoding();
}

// A sound card of the test's own with four inputs and two outputs, which only the app reads.
juce::File writeCard (const juce::File& folder)
{
    const auto config = folder.getChildFile ("asound.conf");
    config.replaceWithText (
        "pcm.!default {\n"
        "  type asym\n"
        "  playback.pcm { type null }\n"
        "  capture.pcm { type multi; slaves.a { pcm { type null } channels 4 }\n"
        "    bindings { 0 { slave a; channel 0 } 1 { slave a; channel 1 } 2 { slave a; channel 2 } 3 { slave a; "
        "channel 3 } } }\n"
        "  hint { show on; description \"Four-input card\" }\n"
        "}\n");
    return config;
}

juce::uint64 inodeOf (const juce::File& file)
{
    struct stat info = {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::uint64) info.st_ino : 0;
}

struct Run
{
    int status = -1;
    juce::Point<int> openedAt;
};

// Starts the app, waits for its window, lets `whileOpen` act on it, quits it as a user does, and
// says how it ended and where its window opened.
Run runAndQuit (XDesktop& x, const std::vector<std::string>& environment, bool bySignal,
                const std::function<void (unsigned long window)>& whileOpen = {})
{
    App app (environment);
    EXPECT_TRUE (app.started());

    const auto window = waitForWindowOfAnotherProcess (x, "Tarnvik Orvane", [&] (auto w) { return x.isShown (w); });
    EXPECT_NE (window, 0u) << "no window";
    pumpMessagesFor (1000); // shown, placed, and its device running

    Run run;
    if (window != 0)
    {
        run.openedAt = x.screenPosition (window);
        if (whileOpen)
            whileOpen (window);
    }

    if (bySignal || window == 0)
        app.interrupt();
    else
        x.askToClose (window);

    run.status = app.waitForExit (10000);
    return run;
}

struct AppSettingsTest : ::testing::Test
{
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ASSERT_TRUE (x.isOpen());
        x.defineCloseProtocol();
        ASSERT_NE (card.folder, juce::File());

        // glibc fills what it frees, so that a save that reads freed memory cannot pass by luck.
        environment = {"ALSA_CONFIG_PATH=" + writeCard (card.folder).getFullPathName().toStdString(),
                       "MALLOC_PERTURB_=165"};
        settingsFile().getParentDirectory().createDirectory();
        FolderEntries::remove (settingsFile().getParentDirectory(), settingsFile().getFileName().toStdString());
    }

    void TearDown() override
    {
        FolderEntries::remove (settingsFile().getParentDirectory(), settingsFile().getFileName().toStdString());
    }

    XDesktop x;
    TemporaryFolder card{"tvn-card-"};
    std::vector<std::string> environment;
};
} // namespace

// The audio device, the input's unmute and every knob, as a user leaves them, are there again after
// each quit, by the window's close button or by SIGINT, and each quit writes the same bytes.
TEST_F (AppSettingsTest, EveryQuitKeepsTheSettingsByteForByte)
{
    const auto knobs = writeRealisticSettings();

    std::string afterFirstQuit;
    for (int run = 1; run <= 3; ++run)
    {
        const bool bySignal = run == 3;
        SCOPED_TRACE ("run " + std::to_string (run) + (bySignal ? ", quit by SIGINT" : ", quit by closing the window"));

        // Without a window position the app has something to save at every quit.
        {
            auto settings = frameworkSettings (settingsFile());
            settings->removeValue ("windowX");
            settings->removeValue ("windowY");
            ASSERT_TRUE (settings->save());
        }
        const auto inodeBefore = inodeOf (settingsFile());

        EXPECT_EQ (runAndQuit (x, environment, bySignal).status, 0);
        EXPECT_NE (inodeOf (settingsFile()), inodeBefore) << "the quit saved nothing";

        const auto written = FolderEntries::contentsOf (settingsFile());
        if (run > 1)
        {
            EXPECT_TRUE (written == afterFirstQuit) << written;
            continue;
        }
        afterFirstQuit = written;

        // Complete, as the framework reads it, and byte for byte what it writes for those values.
        auto settings = frameworkSettings (settingsFile());
        const auto setup = settings->getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr) << written;
        EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "Four-input card");
        EXPECT_EQ (setup->getStringAttribute ("audioDeviceInChans"), "1111");
        EXPECT_FALSE (settings->getBoolValue ("shouldMuteInput", true));
        EXPECT_TRUE (settings->containsKey ("windowX") && settings->containsKey ("windowY"));

        EXPECT_EQ (settings->getValue ("filterState"), knobs) << "every knob as it was";

        const auto rewritten = settingsFile().getSiblingFile ("rewritten.settings");
        auto copy = frameworkSettings (rewritten);
        copy->addAllPropertiesFrom (*settings);
        ASSERT_TRUE (copy->save());
        EXPECT_TRUE (FolderEntries::contentsOf (rewritten) == written);
        rewritten.deleteFile();
    }
}

// A user moves the window and quits: the next start opens it there, with the device, the unmute and
// every knob as they were, and a quit that changes nothing leaves the file as it was.
TEST_F (AppSettingsTest, ReopensWhereItWasClosedWithItsSettings)
{
    const auto knobs = writeRealisticSettings();
    ASSERT_EQ (runAndQuit (x, environment, false).status, 0);
    const auto before = frameworkSettings (settingsFile());
    ASSERT_EQ (before->getValue ("filterState"), knobs);

    juce::Point<int> movedTo;
    const auto moved =
        runAndQuit (x, environment, false,
                    [&] (unsigned long window)
                    {
                        movedTo = x.screenPosition (window) + juce::Point<int> (60, 40);
                        x.move (window, movedTo);
                        EXPECT_TRUE (pumpMessagesUntil ([&] { return x.screenPosition (window) == movedTo; }));
                        pumpMessagesFor (300);
                    });
    ASSERT_EQ (moved.status, 0);
    const auto afterMove = FolderEntries::contentsOf (settingsFile());

    const auto reopened = runAndQuit (x, environment, true);
    EXPECT_EQ (reopened.status, 0);
    EXPECT_LE (reopened.openedAt.getDistanceFrom (movedTo), 3.0)
        << "opened at " << reopened.openedAt.toString() << ", closed at " << movedTo.toString();

    const auto after = frameworkSettings (settingsFile());
    for (const char* key : {"audioSetup", "shouldMuteInput", "filterState"})
        EXPECT_EQ (after->getValue (key), before->getValue (key)) << key;
    EXPECT_EQ (after->getIntValue ("windowX"), movedTo.x);
    EXPECT_EQ (after->getIntValue ("windowY"), movedTo.y);
    EXPECT_TRUE (FolderEntries::contentsOf (settingsFile()) == afterMove) << "a quit that changed nothing";
}

// Whatever holds the settings file's name, the app starts with its window and quits normally.
TEST_F (AppSettingsTest, StartsAndQuitsWhateverHoldsTheSettingsName)
{
    std::string nested = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioSetup\">";
    for (int i = 0; i < 200'000; ++i)
        nested += "<a>";
    for (int i = 0; i < 200'000; ++i)
        nested += "</a>";
    nested += "</VALUE></PROPERTIES>\n";

    const auto folder = settingsFile().getParentDirectory();
    const auto name = settingsFile().getFileName().toStdString();

    for (const bool fifo : {true, false})
    {
        SCOPED_TRACE (fifo ? "a FIFO" : "a file nested 200,000 deep");
        FolderEntries::remove (folder, name);
        ASSERT_TRUE (
            FolderEntries::make (folder, name, fifo ? FolderEntries::Kind::fifo : FolderEntries::Kind::file, nested));

        EXPECT_EQ (runAndQuit (x, environment, true).status, 0);

        if (fifo)
        {
            EXPECT_EQ (FolderEntries::typeOf (folder, name), (mode_t) S_IFIFO) << "a FIFO is left as it is";
        }
        else
        {
            EXPECT_TRUE (frameworkSettings (settingsFile())->containsKey ("windowX"))
                << "the damaged file gave way to good settings";
        }
    }
}
