#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestHome.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
int ignoreXError (void*, void*) { return 0; }

// The framework installs its X error handlers only in a GUI application; in a console program
// Xlib's default handler would end the run on the first harmless error (a window already gone).
void installQuietXErrorHandler()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);
}
} // namespace

// Components need the message manager and the desktop; one initialiser serves the whole run and
// shuts the framework down before static destruction, as the leak detector expects. Every
// processor lists (and creates) the user presets folder and the preset tests save presets, so the
// run gets a home folder of its own and never writes into the real user's. The tests that need
// windows (menus, dialogs) skip without a display; CTest runs them once more under Xvfb.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    installQuietXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;
    return RUN_ALL_TESTS();
}
