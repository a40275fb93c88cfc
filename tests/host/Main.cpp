#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestHome.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

// The framework installs its X error handlers only in a GUI application; in this console program
// Xlib's default handler would end the run on the first harmless error, so one that ignores them
// goes in before any window exists.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (std::getenv ("DISPLAY") != nullptr)
        XSetErrorHandler (ignoreXError);

    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home; // every instance lists (and creates) the user presets folder
    return RUN_ALL_TESTS();
}
