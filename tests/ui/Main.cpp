#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Components need the message manager and the desktop; one initialiser serves the whole run and
// shuts the framework down before static destruction, as the leak detector expects.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
