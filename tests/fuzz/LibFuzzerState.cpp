#include "FuzzTargets.h"

#include "support/TestHome.h"

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static TestHome home;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
#if TVN_FUZZ_PRESET_FILE
    FuzzTargets::presetFile (data, size);
#else
    FuzzTargets::stateBlock (data, size);
#endif
    return 0;
}
