#include "diagnostics/CrashHandler.h"

#include "diagnostics/DiagnosticsPlatform.h"
#include "diagnostics/StackBacktrace.h"

#include <juce_core/juce_core.h>

#include <atomic>

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
juce::String buildCrashLogText()
{
    juce::String text;
    text.preallocateBytes (4096);

    const auto cpuLine = juce::SystemStats::getCpuModel() + " (" + juce::String (juce::SystemStats::getNumCpus()) + " logical cores)";
    auto language = juce::SystemStats::getUserLanguage();

    if (language.isEmpty())
        language = "en";

    text << "===== Tarnvik Orvane v" << JucePlugin_VersionString << " - Crash Log =====\n";
    text << "Time:           " << juce::Time::getCurrentTime().toISO8601 (true) << "\n";
    text << "Plugin version: " << JucePlugin_VersionString << "\n";
    text << "JUCE version:   " << juce::SystemStats::getJUCEVersion() << "\n";
    text << "OS:             " << juce::SystemStats::getOperatingSystemName() << "\n";
    text << "CPU:            " << cpuLine << "\n";
    text << "Memory:         " << juce::SystemStats::getMemorySizeInMegabytes() << " MB\n";
    text << "User language:  " << language << "\n";
    text << "\n";

    auto backtrace = buildStackBacktrace();

    if (backtrace.isEmpty())
        backtrace = juce::SystemStats::getStackBacktrace();

    text << "===== Stack backtrace =====\n"
         << backtrace << "\n";
    return text;
}

#if JUCE_LINUX || JUCE_BSD
constexpr int handledSignals[] = {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS};
constexpr unsigned watchdogSeconds = 15;

struct sigaction previousActions[std::size (handledSignals)];
bool previousActionsSaved = false;

std::atomic<long> handlingThread{0};

bool isInThisModule (const void* address)
{
    Dl_info here{}, there{};
    return address != nullptr && dladdr (reinterpret_cast<void*> (&installCrashHandler), &here) != 0 && dladdr (address, &there) != 0 && here.dli_fbase == there.dli_fbase;
}

/** Puts the signal actions back that this module replaced, when the module's static objects are
    destroyed: on unloading, or at the end of the process.
*/
struct SignalActionRestorer
{
    ~SignalActionRestorer()
    {
        if (!previousActionsSaved)
            return;

        for (size_t i = 0; i < std::size (handledSignals); ++i)
        {
            struct sigaction current
            {
            };

            // A host that installed its own handler after ours keeps it.
            if (::sigaction (handledSignals[i], nullptr, &current) == 0 && isInThisModule (reinterpret_cast<const void*> (current.sa_handler)))
                ::sigaction (handledSignals[i], &previousActions[i], nullptr);
        }
    }
};

SignalActionRestorer signalActionRestorer;

/** Returns false when the crash handler must not go on: it has faulted itself (the framework then
    ends the process), or another thread is already writing the crash files (this one then waits
    for the process to end).
*/
bool enterCrashHandler()
{
    const auto self = (long) ::syscall (SYS_gettid);
    long expected = 0;

    if (!handlingThread.compare_exchange_strong (expected, self))
    {
        if (expected == self)
            return false;

        for (;;)
            ::pause();
    }

    // The handler allocates and opens files; if the crash left a lock of the C library held, it
    // could wait forever. The alarm's default action ends the process instead.
    sigset_t alarmOnly;
    sigemptyset (&alarmOnly);
    sigaddset (&alarmOnly, SIGALRM);
    ::signal (SIGALRM, SIG_DFL);
    ::pthread_sigmask (SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm (watchdogSeconds);
    return true;
}
#else
bool enterCrashHandler()
{
    return true;
}
#endif
} // namespace

void writeCrashLog (void* exceptionPointers)
{
    if (!enterCrashHandler())
        return;

    const auto now = juce::Time::getCurrentTime();

    try
    {
        const auto stamp = now.formatted ("%Y-%m-%d_%H%M%S");
        auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

        // Never the file system's root: without an application-data folder the files go to the
        // temporary folder.
        if (base == juce::File())
            base = juce::File::getSpecialLocation (juce::File::tempDirectory);

        const auto logFile = base.getChildFile ("Tarnvik")
                                 .getChildFile ("Orvane")
                                 .getChildFile ("Logs")
                                 .getChildFile ("crash_" + stamp + ".log");
        logFile.getParentDirectory().createDirectory();
        logFile.replaceWithText (buildCrashLogText());

        const auto dumpFile = logFile.getParentDirectory().getChildFile (logFile.getFileNameWithoutExtension() + ".dmp");
        getDiagnosticsPlatform().writeProcessDump (dumpFile, exceptionPointers);
    }
    catch (...)
    {
    }
}

void installCrashHandler()
{
#if JUCE_LINUX || JUCE_BSD
    if (!previousActionsSaved)
    {
        for (size_t i = 0; i < std::size (handledSignals); ++i)
            ::sigaction (handledSignals[i], nullptr, &previousActions[i]);

        previousActionsSaved = true;
    }
#endif

    prepareDiagnosticsPlatform();
    juce::SystemStats::setApplicationCrashHandler (writeCrashLog);
}
