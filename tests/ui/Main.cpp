#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestHome.h"

// Components need the message manager and the desktop; one initialiser serves the whole run and
// shuts the framework down before static destruction, as the leak detector expects. Every
// processor lists (and creates) the user presets folder and the preset tests save presets, so the
// run gets a home folder of its own and never writes into the real user's.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;
    return RUN_ALL_TESTS();
}
