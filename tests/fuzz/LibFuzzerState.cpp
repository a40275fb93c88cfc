#include "FuzzTargets.h"

#include "support/TestHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
TestHome* home = nullptr;

void windDown()
{
    FuzzTargets::releaseProcessor();
    delete juceInitialiser;
    delete home;
}
} // namespace

// libFuzzer ends the run with exit(). The framework makes the list of objects it deletes at
// shutdown on first use, when the processor is built; a static initialiser made before that list
// would be destroyed after it and free the list a second time. So the processor is built first and
// the run is wound down by an exit handler registered after it, which runs before the list goes.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    home = new TestHome();
    FuzzTargets::createProcessor();
    std::atexit (windDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const char* kind = std::getenv ("TVN_FUZZ_FAULT_ON_PURPOSE"))
        FuzzTargets::faultOnPurpose (kind);

#if TVN_FUZZ_PRESET_FILE
    FuzzTargets::presetFile (data, size);
#elif TVN_FUZZ_PRESET_NAME
    FuzzTargets::presetName (data, size);
#else
    FuzzTargets::stateBlock (data, size);
#endif
    return 0;
}
