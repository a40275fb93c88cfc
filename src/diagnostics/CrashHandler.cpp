#include "diagnostics/CrashHandler.h"

#include "diagnostics/DiagnosticsPlatform.h"
#include "diagnostics/StackBacktrace.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
// Inlined, so that the backtrace's first frame is the crash handler itself in every build.
[[gnu::always_inline]] inline juce::String buildCrashLogText()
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
        if (! previousActionsSaved)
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

/** Returns false when the crash handler must not go on because it has faulted itself (the framework
    then ends the process). While another thread is writing the crash files this one waits: after a
    crash the process ends once that thread is done, and a direct call hands over when it returns.
*/
bool enterCrashHandler (bool fromSignal)
{
    const auto self = (long) ::syscall (SYS_gettid);

    for (;;)
    {
        long expected = 0;

        if (handlingThread.compare_exchange_strong (expected, self))
            break;

        if (expected == self)
            return false;

        const timespec interval{0, 10'000'000};
        ::nanosleep (&interval, nullptr);
    }

    // Only a crash gets the watchdog: a direct call returns into a process that goes on, where a
    // pending alarm would end it later.
    if (! fromSignal)
        return true;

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

void leaveCrashHandler (bool fromSignal)
{
    // After a crash the process is about to end; a thread that faults meanwhile must not start
    // rewriting the same files.
    if (! fromSignal)
        handlingThread.store (0);
}
#else
bool enterCrashHandler (bool)
{
    return true;
}

void leaveCrashHandler (bool) {}
#endif
} // namespace

void writeCrashLog (void* exceptionPointers)
{
    // The framework's signal handler hands over the signal number; only a direct call passes null.
    const bool fromSignal = exceptionPointers != nullptr;

    if (! enterCrashHandler (fromSignal))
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

    leaveCrashHandler (fromSignal);
}

void installCrashHandler()
{
    // Hosts build instances on several threads at once, and what is prepared here (the symbol
    // library's functions, the framework's handler pointer) is plain data.
    static std::mutex installMutex;
    const std::lock_guard<std::mutex> lock (installMutex);

#if JUCE_LINUX || JUCE_BSD
    // Once, and before any handler of ours is in place, even when two threads build processors at
    // the same time: what is saved here comes back when the module unloads.
    static const bool saved = []
    {
        for (size_t i = 0; i < std::size (handledSignals); ++i)
            ::sigaction (handledSignals[i], nullptr, &previousActions[i]);

        previousActionsSaved = true;
        return true;
    }();
    juce::ignoreUnused (saved);
#endif

    prepareDiagnosticsPlatform();
    juce::SystemStats::setApplicationCrashHandler (writeCrashLog);
}
