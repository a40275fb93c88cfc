#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestHome.h"

// The plug-in lists (and creates) its user presets folder whenever an instance is built, so the
// run gets a home folder of its own and never writes into the real user's.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;
    return RUN_ALL_TESTS();
}
