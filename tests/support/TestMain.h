#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestHome.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace testmain
{
inline const pid_t startingProcess = ::getpid();
} // namespace testmain

// LeakSanitizer looks for leaks when a program exits, also in a copy of a test program that a test
// makes with fork() and ends by exit(). Only the forking thread lives on in the copy, so whatever the
// other threads alone pointed to (the framework's timer thread holds its own objects) looks leaked
// there: the check runs in the test program itself, never in such a copy.
extern "C" __attribute__ ((weak)) int __lsan_is_turned_off() { return ::getpid() != testmain::startingProcess ? 1 : 0; }

namespace testmain
{
inline int ignoreXError (void*, void*) { return 0; }

// The framework installs its X error handlers only in a GUI application; in a console test program
// Xlib's default handler would end the run on the first harmless error (a menu or dialog window
// already gone). Xlib is reached through the loader so that programs without windows need no X11.
inline void installQuietXErrorHandler()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);
}

// The main of every test program that builds processors or components: one framework initialiser
// for the whole run (the leak detector expects the framework to shut down before static
// destruction), and a home folder of the run's own, since every processor lists (and creates) the
// user presets folder and some tests save presets: the real user's folder is never written.
inline int runAllTests (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    installQuietXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;
    return RUN_ALL_TESTS();
}
} // namespace testmain
