#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

// Points HOME at a fresh temporary folder for the lifetime of the object, so that everything the
// code under test writes to the user's application-data folder lands there and is removed
// afterwards. The real user's folder is never touched. The process id in the name keeps test
// programs that CTest runs side by side from picking the same folder.
class TestHome
{
public:
    TestHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("tvn-home-" + juce::String (::getpid()) + "-", "", false))
    {
        folder.createDirectory();

        if (const char* previous = std::getenv ("HOME"))
            previousHome = previous;

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TestHome()
    {
        if (previousHome.isNotEmpty())
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

    juce::File presetFolder() const { return folder.getChildFile (".config/Tarnvik/Orvane/Presets"); }

    const juce::File folder;

private:
    juce::String previousHome;
};
