#include "diagnostics/CrashHandler.h"

#include "diagnostics/CrashClock.h"
#include "diagnostics/DiagnosticsPlatform.h"
#include "diagnostics/StackBacktrace.h"
#include "plugin/UntrustedFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>
#include <mutex>

#if JUCE_LINUX
#include "diagnostics/LinuxCrashFiles.h"
#include "diagnostics/LinuxMinidumpWriter.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

/*  How a crash is handled (Linux)

    A crash can leave the process in any state: a lock of the C library held (malloc's arena lock,
    the loader's lock), the heap corrupted, the stack exhausted. So the handler works in two phases:

    1. From the signal to a complete dump: system calls and memory prepared at install time only
       (the folder's path, the clock's time-zone table, the log's head, the machine's facts). No
       malloc, no stdio, no localtime or setlocale, no dynamic loader, no libdw, no demangler. The
       folder and both files are made here, the dump is written, then the log's head (lines 1-10)
       followed by a line that says the backtrace is not finished.
    2. The backtrace: it needs the heap, libdw and the demangler, any of which can hang or fault
       after such a crash. A kernel timer, set at the start of the crash, ends the process with
       SIGKILL 2 s after the dump; a fault inside this phase meets the re-entry guard, which ends
       the process at once. Either way the dump is in place and the log says what is missing. When
       the backtrace is done it replaces the "not finished" line.

    The timer is a POSIX timer that delivers SIGKILL (made with raw system calls in the handler), not
    alarm(): a host may use SIGALRM itself, and SIGKILL cannot be caught, blocked or reset. When the
    report is done the handler ends the process with SIGKILL, as the framework's handler does.

    The handler is installed with sigaction (SA_SIGINFO for the fault's registers, SA_ONSTACK) in
    place of the framework's signal() handlers. A stack overflow leaves no room for a handler on the
    thread's own stack, so the thread that builds a processor gets an alternate signal stack; the
    host's other threads cannot be given one (sigaltstack acts on the calling thread only).
*/

namespace
{
// Inlined, so that the backtrace's first frame is the crash handler itself in every build.
[[gnu::always_inline]] inline juce::String buildBacktraceSection()
{
    auto backtrace = buildStackBacktrace();

    if (backtrace.isEmpty())
        backtrace = juce::SystemStats::getStackBacktrace();

    // As the framework's replaceWithText writes a text: every line ends in CR LF.
    return (backtrace + "\n").replace ("\r\n", "\n").replace ("\n", "\r\n");
}

//==============================================================================
// The log's lines 1 to 10, read at install time; only the time of line 2 is filled in at the crash.
constexpr std::size_t maxHeadBytes = 4096;
char logHeadStart[256];
char logHeadRest[maxHeadBytes];
std::atomic<bool> logHeadReady{false};

const char unfinishedLine[] = "[diag] backtrace not finished: the crash handler was ended while building it\r\n\r\n";
const char noWatchdogLine[] =
    "[diag] backtrace not built: no watchdog timer could be set for the crash handler\r\n\r\n";

/** The user's language as an ISO 639 code, "en" when the system gives none.

    The value that juce::SystemStats::getUserLanguage returns (the language of the locale that the
    environment names for LC_ADDRESS), read without setlocale: the framework's call switches the
    whole process to the environment's locale and does not switch it back (it "restores" the name
    that its own setlocale returned), so a host running in the C locale would then format and parse
    numbers with a decimal comma in a German or Swedish environment.
*/
juce::String userLanguage()
{
    juce::String language;

#if JUCE_LINUX
    if (auto locale = ::newlocale (LC_ADDRESS_MASK, "", (locale_t) nullptr))
    {
        language = UntrustedFiles::displayString (::nl_langinfo_l (_NL_ADDRESS_LANG_AB, locale));
        ::freelocale (locale);
    }
#else
    language = juce::SystemStats::getUserLanguage();
#endif

    return language.isEmpty() ? juce::String ("en") : language;
}

bool copyUtf8 (char* destination, std::size_t capacity, const juce::String& text)
{
    const auto size = text.getNumBytesAsUTF8();

    if (size + 1 > capacity)
        return false;

    std::memcpy (destination, text.toRawUTF8(), size + 1);
    return true;
}

void prepareLogHead()
{
    if (logHeadReady.load())
        return;

    juce::String start, rest;
    start << "===== Tarnvik Orvane v" << JucePlugin_VersionString << " - Crash Log =====\r\n"
          << "Time:           ";

    rest << "\r\n"
         << "Plugin version: " << JucePlugin_VersionString << "\r\n"
         << "JUCE version:   " << juce::SystemStats::getJUCEVersion() << "\r\n"
         << "OS:             " << juce::SystemStats::getOperatingSystemName() << "\r\n"
         << "CPU:            " << juce::SystemStats::getCpuModel() << " ("
         << juce::String (juce::SystemStats::getNumCpus()) << " logical cores)\r\n"
         << "Memory:         " << juce::SystemStats::getMemorySizeInMegabytes() << " MB\r\n"
         << "User language:  " << userLanguage() << "\r\n"
         << "\r\n"
         << "===== Stack backtrace =====\r\n";

    if (copyUtf8 (logHeadStart, sizeof (logHeadStart), start) && copyUtf8 (logHeadRest, sizeof (logHeadRest), rest))
        logHeadReady.store (true);
}

#if JUCE_LINUX
constexpr int handledSignals[] = {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS};

// Until the dump is written: waiting for another thread's crash report, then the dump itself.
constexpr long dumpDeadlineMilliseconds = 10'000;
// From the dump to the end of the log.
constexpr long logDeadlineMilliseconds = 2'000;
// The alternate signal stack of a thread that builds a processor; the crash handler runs libdw and
// the demangler on it after a stack overflow.
constexpr std::size_t alternateStackBytes = 1024 * 1024;

struct sigaction previousActions[std::size (handledSignals)];
bool previousActionsSaved = false;

std::atomic<long> handlingThread{0};
// The thread that entered through onCrashSignal and holds the guard.
std::atomic<long> signalPathThread{0};

long currentThreadId() { return (long) ::syscall (SYS_gettid); }

[[noreturn]] void endProcessNow()
{
    ::kill (::getpid(), SIGKILL);
    ::_exit (128 + SIGKILL);
}

/** A kernel timer that ends the process with SIGKILL, made by system calls inside the handler (so
    it exists in a forked child too). Nothing the host does with its own signals can stop it.
*/
struct Watchdog
{
    int timer = -1;

    bool arm (long milliseconds)
    {
        if (timer < 0)
        {
            sigevent event{};
            event.sigev_notify = SIGEV_SIGNAL;
            event.sigev_signo = SIGKILL;
            int id = -1;

            if (::syscall (SYS_timer_create, CLOCK_MONOTONIC, &event, &id) != 0)
                return false;

            timer = id;
        }

        itimerspec expiry{};
        expiry.it_value.tv_sec = milliseconds / 1000;
        expiry.it_value.tv_nsec = (milliseconds % 1000) * 1'000'000;
        return ::syscall (SYS_timer_settime, timer, 0, &expiry, nullptr) == 0;
    }
};

/** What the thread that holds the guard is reporting. */
struct CrashInProgress
{
    int signalNumber = 0;
    const siginfo_t* info = nullptr;
    const void* context = nullptr;
    Watchdog watchdog;
};

CrashInProgress crash;

/** Takes the guard: one crash report at a time. Returns false when this thread holds it already
    (the handler faulted itself). While another thread is writing a report this one waits: after a
    crash the process ends once that thread is done, and a direct call hands over when it returns.
*/
bool acquireGuard (long self)
{
    for (;;)
    {
        long expected = 0;

        if (handlingThread.compare_exchange_strong (expected, self))
            return true;

        if (expected == self)
            return false;

        const timespec interval{0, 10'000'000};
        ::nanosleep (&interval, nullptr);
    }
}

void writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        data += written;
        size -= (std::size_t) written;
    }
}

void writeAllAt (int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0)
    {
        const auto written = ::pwrite (fd, data, size, offset);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        data += written;
        offset += written;
        size -= (std::size_t) written;
    }
}

struct OpenLog
{
    int fd = -1;
    off_t headLength = 0;
};

/** Phase 1 of the handler: async-signal-safe from here to the returned log head. */
__attribute__ ((noinline)) OpenLog writeDumpAndLogHead (const CrashInProgress& report)
{
    char stamp[CrashClock::stampLength + 1];
    CrashClock::formatStamp (CrashClock::toLocal (CrashClock::now()), stamp);

    LinuxCrashFiles::Files files;

    if (! LinuxCrashFiles::create (stamp, files))
        return {};

    writeLinuxMinidump (files.dumpFile, report.signalNumber, report.info, report.context);
    ::close (files.dumpFile);

    OpenLog log;
    log.fd = files.logFile;

    if (! logHeadReady.load())
        return log;

    char time[CrashClock::iso8601MaxLength + 1];
    const auto timeLength = CrashClock::formatIso8601 (CrashClock::toLocal (CrashClock::now()), time);
    const auto startLength = std::strlen (logHeadStart);
    const auto restLength = std::strlen (logHeadRest);

    writeAll (log.fd, logHeadStart, startLength);
    writeAll (log.fd, time, (std::size_t) timeLength);
    writeAll (log.fd, logHeadRest, restLength);
    log.headLength = (off_t) (startLength + (std::size_t) timeLength + restLength);
    writeAll (log.fd, unfinishedLine, sizeof (unfinishedLine) - 1);
    return log;
}

/** The handler of the six crash signals, on the alternate signal stack where the thread has one. */
void onCrashSignal (int signalNumber, siginfo_t* info, void* context)
{
    const auto self = currentThreadId();

    // A fault of the handler itself: whatever was written stays.
    if (handlingThread.load() == self)
        endProcessNow();

    // Armed before waiting for another thread's report, so that nothing here can wait forever. If
    // the kernel refuses a timer, the dump is still written (it cannot hang on a lock), but the
    // backtrace is not attempted.
    Watchdog watchdog;
    watchdog.arm (dumpDeadlineMilliseconds);

    if (! acquireGuard (self))
        endProcessNow();

    crash.signalNumber = signalNumber;
    crash.info = info;
    crash.context = context;
    crash.watchdog = watchdog;
    signalPathThread.store (self);

    writeCrashLog (reinterpret_cast<void*> ((std::intptr_t) signalNumber));
    endProcessNow();
}

bool isInThisModule (const void* address)
{
    Dl_info here{}, there{};
    return address != nullptr && dladdr (reinterpret_cast<void*> (&installCrashHandler), &here) != 0
           && dladdr (address, &there) != 0 && here.dli_fbase == there.dli_fbase;
}

/** Puts the signal actions back that this module replaced, when the module's static objects are
    destroyed: on unloading, or at the end of the process. The alternate signal stacks stay: their
    threads may live on, and the host's own handlers may use them.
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
            if (::sigaction (handledSignals[i], nullptr, &current) == 0
                && isInThisModule (reinterpret_cast<const void*> (current.sa_handler)))
                ::sigaction (handledSignals[i], &previousActions[i], nullptr);
        }
    }
};

SignalActionRestorer signalActionRestorer;

void installSignalActions()
{
    struct sigaction action
    {
    };

    action.sa_sigaction = onCrashSignal;
    // On the alternate stack where the thread has one (a stack overflow leaves no room on the
    // thread's own); not deferred, so that a fault inside the handler reaches the re-entry guard
    // instead of the default action; every other signal blocked meanwhile, so that no handler of the
    // host runs on this thread in the middle of the report.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigfillset (&action.sa_mask);

    for (auto signalNumber : handledSignals)
        sigdelset (&action.sa_mask, signalNumber);

    for (auto signalNumber : handledSignals)
        ::sigaction (signalNumber, &action, nullptr);
}

/** Gives the calling thread an alternate signal stack (with a guard page below it) unless it has
    one already, its own or the host's. Kept for the rest of the process, also after this module is
    unloaded: the thread may live on, and the host's handlers may use it.
*/
void ensureAlternateSignalStack()
{
    stack_t current{};

    if (::sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;

    const auto page = (std::size_t)::sysconf (_SC_PAGESIZE);
    auto* memory = ::mmap (nullptr, alternateStackBytes + page, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);

    if (memory == MAP_FAILED)
        return;

    ::mprotect (memory, page, PROT_NONE);

    stack_t stack{};
    stack.ss_sp = static_cast<char*> (memory) + page;
    stack.ss_size = alternateStackBytes;

    if (::sigaltstack (&stack, nullptr) != 0)
        ::munmap (memory, alternateStackBytes + page);
}
#endif

/** Everything the handler's first phase needs, read once (the time-zone table again when it ages). */
void prepareCrashReporting()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);

    CrashClock::prepare();
    prepareLogHead();
    prepareDiagnosticsPlatform();
#if JUCE_LINUX
    LinuxCrashFiles::prepare();
#endif
}
} // namespace

void writeCrashLog (void* exceptionPointers)
{
#if JUCE_LINUX
    const auto self = currentThreadId();
    const bool viaSignalHandler = signalPathThread.load() == self;
    // The framework's signal handler hands over the signal number; only a direct call passes null.
    const bool fromSignal = viaSignalHandler || exceptionPointers != nullptr;

    if (! viaSignalHandler)
    {
        if (handlingThread.load() == self)
            return;

        Watchdog watchdog;

        if (fromSignal)
            watchdog.arm (dumpDeadlineMilliseconds);
        else
            prepareCrashReporting(); // a direct call may allocate; a no-op once installed

        if (! acquireGuard (self))
            return;

        crash = CrashInProgress{};
        crash.signalNumber = (int) (std::intptr_t) exceptionPointers;
        crash.watchdog = watchdog;
    }

    const auto log = writeDumpAndLogHead (crash);

    if (log.fd >= 0)
    {
        if (! fromSignal || crash.watchdog.arm (logDeadlineMilliseconds))
        {
            try
            {
                const auto section = buildBacktraceSection();
                const auto size = section.getNumBytesAsUTF8();
                writeAllAt (log.fd, section.toRawUTF8(), size, log.headLength);

                if (size < sizeof (unfinishedLine) - 1)
                    ::ftruncate (log.fd, log.headLength + (off_t) size);
            }
            catch (...)
            {
            }
        }
        else
        {
            writeAllAt (log.fd, noWatchdogLine, sizeof (noWatchdogLine) - 1, log.headLength);
        }

        ::close (log.fd);
    }

    // After a crash the process is about to end; a thread that faults meanwhile must not start
    // another report.
    if (! fromSignal)
        handlingThread.store (0);
#else
    juce::ignoreUnused (exceptionPointers);
#endif
}

void installCrashHandler()
{
    // Hosts build instances on several threads at once.
    static std::mutex installMutex;
    const std::lock_guard<std::mutex> lock (installMutex);

#if JUCE_LINUX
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

    prepareCrashReporting();

    // The framework's slot holds writeCrashLog, as the Part has it; on Linux the framework's own
    // signal handlers (plain signal(), no alternate stack, no context) are then replaced by ours.
    juce::SystemStats::setApplicationCrashHandler (writeCrashLog);

#if JUCE_LINUX
    installSignalActions();
    ensureAlternateSignalStack();
#endif
}
