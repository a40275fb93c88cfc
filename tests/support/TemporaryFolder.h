#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

// A folder of the test's own under the temporary folder, created with mkdtemp: the name is chosen
// and created in one step, so two test programs running side by side (a test alone and again
// inside a *_with_display run) can never take the same folder. Removed with everything in it.
// A folder that cannot be made throws: a test must not go on to write into a path it does not own.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const char* prefix = "tvn-")
        : folder (create (prefix))
    {
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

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
            throw std::system_error (errno, std::generic_category(), "mkdtemp " + pattern);
        return juce::File (pattern);
    }
};
