#include "io/UntrustedFiles.h"
#include "standalone/FixedSizeStandaloneWindow.h"
#include "standalone/SettingsFile.h"

#include <cstdlib>

namespace
{
// The framework's own Standalone application, with the same settings file (saved all or nothing) and
// quit handling, except that its window keeps the editor's fixed size and the processor plays with
// its sidechain: device inputs 1 + 2 are the main signal, 3 + 4 the key.
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
#if JUCE_LINUX || JUCE_BSD
        // The framework expands "~" from HOME and takes TMPDIR as they stand, and its string code
        // overruns a buffer on bytes that are not UTF-8. This process is ours, so such a variable is
        // removed before anything reads it: the framework then takes the account's home and /tmp.
        for (const char* name : {"HOME", "TMPDIR"})
            if (const char* value = std::getenv (name); value != nullptr && ! UntrustedFiles::checkedString (value))
                ::unsetenv (name);
#endif

        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#else
        options.folderName = "";
#endif
        settings = std::make_unique<SettingsFile> (options.getDefaultFile());
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto holder = createPluginHolder();

        // Without a display the plug-in still runs, with no window.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            pluginHolder = std::move (holder);
            return;
        }

        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<FixedSizeStandaloneWindow> (getApplicationName(), background, std::move (holder));
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        // A quit by SIGINT comes here without systemRequestedQuit: the knobs are kept all the same.
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        pluginHolder = nullptr;
        mainWindow = nullptr;
        settings->saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // An open dialog is dismissed first; its owner may need a moment to close it.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<SidechainPluginHolder> createPluginHolder()
    {
        return std::make_unique<SidechainPluginHolder> (settings.get(), false);
    }

    // The framework's file and format, written all or nothing.
    std::unique_ptr<SettingsFile> settings;
    std::unique_ptr<FixedSizeStandaloneWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
