#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestHome.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
int ignoreXError (void*, void*) { return 0; }

// The framework installs its X error handlers only in a GUI application; in a console program
// Xlib's default handler would end the run on the first harmless error of the save dialog's window.
void installQuietXErrorHandler()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);
}
} // namespace

// JUCE objects such as the processor need the message manager, and the leak detector expects the
// framework to be shut down before static destruction; one initialiser for the whole run does both.
// Every processor lists (and creates) the user presets folder, so the whole run gets a home folder
// of its own and never writes into the real user's.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    installQuietXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;
    return RUN_ALL_TESTS();
}
