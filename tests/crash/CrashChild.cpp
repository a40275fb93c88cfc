// Builds the processor, which installs the crash handler, then crashes the way it is told to.
#include "NoCoreDumps.h"
#include "diagnostics/CrashHandler.h"
#include "plugin/TarnvikOrvaneProcessor.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

struct Block
{
    char header[64];
    int value;
};

// Out of line and named, so the backtrace has a frame of ours to show at the fault.
__attribute__ ((noinline)) void writeThroughNullOnPurpose (Block* volatile block)
{
    block->value = 1;
}

__attribute__ ((noinline)) void abortOnPurpose()
{
    std::abort();
}

int main (int argc, char** argv)
{
    disableCoreDumps();

    if (argc < 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<TarnvikOrvaneProcessor>();

    if (std::strcmp (argv[1], "null-write") == 0)
        writeThroughNullOnPurpose (nullptr);
    else if (std::strcmp (argv[1], "abort") == 0)
        abortOnPurpose();
    else if (std::strcmp (argv[1], "no-exception") == 0)
    {
        // Called directly, twice: each call writes the files, and none leaves an alarm pending in a
        // process that goes on.
        const auto logs = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tarnvik").getChildFile ("Orvane").getChildFile ("Logs");
        writeCrashLog (nullptr);

        if (::alarm (0) != 0)
            return 3;

        logs.deleteRecursively();
        writeCrashLog (nullptr);

        if (::alarm (0) != 0)
            return 3;
    }
    else
        return 2;

    return 0;
}
