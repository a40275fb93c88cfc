#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Components and the processor need the message manager, and the leak detector expects the
// framework to be shut down before static destruction; one initialiser for the whole run does both.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
