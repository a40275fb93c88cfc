#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestHome.h"

// JUCE objects such as the processor need the message manager, and the leak detector expects the
// framework to be shut down before static destruction; one initialiser for the whole run does both.
// Every processor lists (and creates) the user presets folder, so the whole run gets a home folder
// of its own and never writes into the real user's.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;
    return RUN_ALL_TESTS();
}
