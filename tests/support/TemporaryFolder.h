#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

// A folder of the test's own under the temporary folder, created with mkdtemp: the name is chosen
// and created in one step, so two test programs running side by side (a test alone and again
// inside a *_with_display run) can never take the same folder. Removed with everything in it.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const char* prefix = "tvn-")
        : folder (create (prefix))
    {
    }

    ~TemporaryFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File folder;

private:
    static juce::File create (const char* prefix)
    {
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile (prefix)
                                  .getFullPathName()
                                  .toStdString()
                              + "XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (pattern);
    }
};
