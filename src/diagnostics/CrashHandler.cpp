#include "diagnostics/CrashHandler.h"

#include "diagnostics/CrashClock.h"
#include "diagnostics/DiagnosticsPlatform.h"
#include "diagnostics/StackBacktrace.h"
#include "io/UntrustedFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>
#include <mutex>

#if JUCE_LINUX
#include "diagnostics/LinuxCrashFiles.h"
#include "diagnostics/LinuxDiagnosticsPlatform.h"
#include "diagnostics/LinuxMinidumpWriter.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <setjmp.h>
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
       folder and both files are made here, then the log's head (lines 1-10) followed by a line that
       says the backtrace is not finished, then the dump. Memory the handler does not own is read
       only through the kernel (SafeMemory), never directly.
    2. The backtrace: it needs the heap, libdw and the demangler, any of which can hang or fault
       after such a crash. It has 2 s: then a timer sends the crash's own signal to this thread.
       Either way the dump is in place and the log says what is missing. When the backtrace is done
       it replaces the "not finished" line.

    Each step runs under a guard: a fault inside it, or its deadline, jumps back to the handler
    (siglongjmp from the nested signal, on the same alternate stack), which goes on with the next
    step. One failing step loses only itself; nothing of the heap is touched after a jump, since
    the jump may have left one of its locks held. The one exception: a fault inside the stack walk
    (a frame whose saved registers point nowhere, after a stack smash) runs the backtrace once
    more, with a walk that stops at the last frame the first one could read.

    When the report is done the process ends as the signal would have ended it without the handler
    (the parent sees "segmentation fault" or "aborted", and the system writes a core where it is
    asked to): the signal's default action comes back, and a fault that the processor raised is
    met again when the handler returns to its instruction; any other signal (abort, raise, kill)
    is sent again. A POSIX timer that delivers SIGKILL, made with raw system calls in the handler
    (so it exists in a forked child too), is the watchdog behind all of this: 10 s to the dump, 3 s
    more for the backtrace, 1 s for the signal's own ending. Not alarm(): a host may use SIGALRM
    itself, and SIGKILL cannot be caught, blocked or reset.

    The handler is installed with sigaction (SA_SIGINFO for the fault's registers, SA_ONSTACK) in
    place of the framework's signal() handlers. A stack overflow leaves no room for a handler on the
    thread's own stack, so the thread that builds a processor gets an alternate signal stack, kept
    while that thread lives and freed when it ends; the host's other threads cannot be given one
    (sigaltstack acts on the calling thread only).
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
const char faultedLinePrefix[] = "[diag] backtrace not finished: the crash handler faulted while building it (signal ";

constexpr int handledSignals[] = {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS};

// Until the dump is written: waiting for another thread's crash report, then the dump itself.
constexpr long dumpDeadlineMilliseconds = 10'000;
// From the dump to the end of the log.
constexpr long logDeadlineMilliseconds = 2'000;
// For the crash's own signal to end the process, before the watchdog does.
constexpr long endingMarginMilliseconds = 1'000;
// The alternate signal stack of a thread that builds a processor; the crash handler runs libdw and
// the demangler on it after a stack overflow.
constexpr std::size_t alternateStackBytes = 1024 * 1024;

// Tells the backtrace's deadline apart from a fault among the signals that reach the handler.
constexpr int deadlineMarker = 0x54766e44;
// What a step's guard jumps back with for the deadline (a fault jumps back with its signal), and
// what the backtrace's step jumps back with to run once more.
constexpr int deadlineJump = 1000;
constexpr int retryJump = 1001;

const char walkStoppedLine[] =
    "[diag] stack walk stopped early: the frame after the last one listed could not be read (signal ";
// The signal of a fault inside the stack walk, while the backtrace runs again without that frame.
volatile sig_atomic_t walkFault = 0;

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

/** A kernel timer made by system calls inside the handler (so it exists in a forked child too). */
struct KernelTimer
{
    int timer = -1;

    bool create (sigevent& event)
    {
        int id = -1;

        if (::syscall (SYS_timer_create, CLOCK_MONOTONIC, &event, &id) != 0)
            return false;

        timer = id;
        return true;
    }

    bool arm (long milliseconds)
    {
        itimerspec expiry{};
        expiry.it_value.tv_sec = milliseconds / 1000;
        expiry.it_value.tv_nsec = (milliseconds % 1000) * 1'000'000;
        return timer >= 0 && ::syscall (SYS_timer_settime, timer, 0, &expiry, nullptr) == 0;
    }

    /** Also drops its signal if it is pending. */
    void destroy()
    {
        if (timer >= 0)
            ::syscall (SYS_timer_delete, timer);

        timer = -1;
    }
};

/** The watchdog: SIGKILL, which nothing the host does with its own signals can stop. */
bool armWatchdog (KernelTimer& watchdog, long milliseconds)
{
    if (watchdog.timer < 0)
    {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGKILL;

        if (! watchdog.create (event))
            return false;
    }

    return watchdog.arm (milliseconds);
}

/** The backtrace's deadline: the crash's own signal to this thread, which the handler takes as the
    end of the step, so that a backtrace stuck on a lock the crashed code holds (malloc's) is given
    up and the process still ends by its signal.
*/
bool armDeadline (KernelTimer& deadline, int signalNumber, long milliseconds)
{
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signalNumber;
    event.sigev_value.sival_int = deadlineMarker;
    event._sigev_un._tid = (pid_t) currentThreadId();

    return deadline.create (event) && deadline.arm (milliseconds);
}

/** What the thread that holds the guard is reporting. */
struct CrashInProgress
{
    int signalNumber = 0;
    const siginfo_t* info = nullptr;
    const void* context = nullptr;
    KernelTimer watchdog;
};

CrashInProgress crash;
KernelTimer backtraceDeadline;

//==============================================================================
// The guard of the step that runs now; steps never nest, and only the thread that holds the crash
// guard runs them.
sigjmp_buf stepRecovery;
volatile sig_atomic_t stepGuarded = 0;

/** Runs step; returns 0, or what the nested signal jumped back with (its signal, or deadlineJump). */
template <typename Step> int runGuarded (Step&& step)
{
    const int jumped = sigsetjmp (stepRecovery, 1);

    if (jumped != 0)
        return jumped;

    stepGuarded = 1;
    step();
    stepGuarded = 0;
    return 0;
}

void restoreDefaultAction (int signalNumber)
{
    struct sigaction defaultAction
    {
    };

    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signalNumber, &defaultAction, nullptr);
}

/** Ends the process by the signal, with its default action, from anywhere in the handler. */
[[noreturn]] void raiseAgain (int signalNumber)
{
    restoreDefaultAction (signalNumber);

    // The framework's handlers run with their signal blocked; abort's raise may leave it so too.
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signalNumber);
    ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);

    ::syscall (SYS_tgkill, (pid_t)::syscall (SYS_getpid), (pid_t) currentThreadId(), signalNumber);

    // The default action of all six signals ends the process: only the watchdog is left.
    endProcessNow();
}

/** After the report: the process ends as the signal would have ended it without the handler.
    Returns only for a fault that the processor raised: the handler then returns to the faulting
    instruction, which faults again and meets the default action, so that a core shows the fault
    itself. Should it not fault again, the watchdog ends the process.
*/
void endAsTheSignalWould (int signalNumber, const siginfo_t* info)
{
    armWatchdog (crash.watchdog, endingMarginMilliseconds);

    const bool raisedByTheProcessor =
        info != nullptr && info->si_code > 0
        && (signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL || signalNumber == SIGFPE);

    if (! raisedByTheProcessor)
        raiseAgain (signalNumber);

    restoreDefaultAction (signalNumber);
}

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

/** Puts text in place of the "not finished" line, and of anything written after it. */
void replaceUnfinishedLine (int fd, off_t headLength, const char* text, std::size_t size)
{
    writeAllAt (fd, text, size, headLength);
    ::ftruncate (fd, headLength + (off_t) size);
}

/** The line for a backtrace that a fault ended: "... (signal 6)", then the log's last line end. */
void writeFaultedLine (int fd, off_t headLength, int signalNumber)
{
    char line[sizeof (faultedLinePrefix) + 16];
    std::size_t length = sizeof (faultedLinePrefix) - 1;
    std::memcpy (line, faultedLinePrefix, length);

    char digits[8];
    int numDigits = 0;

    for (auto value = (unsigned) signalNumber; numDigits == 0 || value > 0; value /= 10)
        digits[numDigits++] = (char) ('0' + value % 10);

    while (numDigits > 0)
        line[length++] = digits[--numDigits];

    for (char c : {')', '\r', '\n', '\r', '\n'})
        line[length++] = c;

    replaceUnfinishedLine (fd, headLength, line, length);
}

struct OpenLog
{
    int fd = -1;
    off_t headLength = 0;
};

/** Phase 1 of the handler, async-signal-safe: the files, the log's head, then the dump. Each step
    under its own guard: the head is on disk before the dump reads anything that is not ours.
*/
__attribute__ ((noinline)) OpenLog writeLogHeadAndDump (const CrashInProgress& report)
{
    static LinuxCrashFiles::Files files;
    static OpenLog log;
    files = LinuxCrashFiles::Files{};
    log = OpenLog{};

    const auto created = runGuarded (
        []
        {
            char stamp[CrashClock::stampLength + 1];
            CrashClock::formatStamp (CrashClock::toLocal (CrashClock::now()), stamp);

            if (! LinuxCrashFiles::create (stamp, files))
                files = LinuxCrashFiles::Files{};
        });

    if (created != 0 || files.logFile < 0 || files.dumpFile < 0)
        return {};

    log.fd = files.logFile;

    // A head that could not be prepared is left out (the backtrace still follows); one that faulted
    // halfway ends the log there.
    const auto headFault = runGuarded (
        []
        {
            if (! logHeadReady.load())
                return;

            char time[CrashClock::iso8601MaxLength + 1];
            const auto timeLength = CrashClock::formatIso8601 (CrashClock::toLocal (CrashClock::now()), time);
            const auto startLength = std::strlen (logHeadStart);
            const auto restLength = std::strlen (logHeadRest);

            writeAll (log.fd, logHeadStart, startLength);
            writeAll (log.fd, time, (std::size_t) timeLength);
            writeAll (log.fd, logHeadRest, restLength);
            writeAll (log.fd, unfinishedLine, sizeof (unfinishedLine) - 1);
            log.headLength = (off_t) (startLength + (std::size_t) timeLength + restLength);
        });

    runGuarded ([&report] { writeLinuxMinidump (files.dumpFile, report.signalNumber, report.info, report.context); });
    ::close (files.dumpFile);

    if (headFault != 0)
    {
        ::close (log.fd);
        return {};
    }

    return log;
}

/** A signal that reaches the thread which is writing the report. */
void onSignalInsideHandler (int signalNumber, const siginfo_t* info)
{
    const bool deadline = info != nullptr && info->si_code == SI_TIMER && info->si_value.sival_int == deadlineMarker;

    if (stepGuarded != 0)
    {
        stepGuarded = 0;
        siglongjmp (stepRecovery, deadline ? deadlineJump : signalNumber);
    }

    // A deadline that struck just after its step was done.
    if (deadline)
        return;

    raiseAgain (crash.signalNumber != 0 ? crash.signalNumber : signalNumber);
}

/** The handler of the six crash signals, on the alternate signal stack where the thread has one. */
void onCrashSignal (int signalNumber, siginfo_t* info, void* context)
{
    const auto self = currentThreadId();

    if (handlingThread.load() == self)
    {
        onSignalInsideHandler (signalNumber, info);
        return;
    }

    // Armed before waiting for another thread's report, so that nothing here can wait forever. If
    // the kernel refuses a timer, the dump is still written (it cannot hang on a lock), but the
    // backtrace is not attempted.
    KernelTimer watchdog;
    armWatchdog (watchdog, dumpDeadlineMilliseconds);

    if (! acquireGuard (self))
        endProcessNow();

    crash.signalNumber = signalNumber;
    crash.info = info;
    crash.context = context;
    crash.watchdog = watchdog;
    signalPathThread.store (self);

    writeCrashLog (reinterpret_cast<void*> ((std::intptr_t) signalNumber));
    endAsTheSignalWould (signalNumber, info);
}

bool isInThisModule (const void* address)
{
    Dl_info here{}, there{};
    return address != nullptr && dladdr (reinterpret_cast<void*> (&installCrashHandler), &here) != 0
           && dladdr (address, &there) != 0 && here.dli_fbase == there.dli_fbase;
}

//==============================================================================
// The alternate signal stacks this module made, one per thread, freed by the key's destructor when
// their thread ends. A key rather than a thread_local object: the C library keeps a module whose
// thread_local destructors are pending loaded, and the key can be deleted when the module unloads.
pthread_key_t alternateStackKey;
bool alternateStackKeyMade = false;

std::size_t alternateStackMappingBytes() { return alternateStackBytes + (std::size_t)::sysconf (_SC_PAGESIZE); }

/** On the thread that ends: its alternate stack is switched off before it is unmapped. A stack that
    is no longer the thread's (the host put its own in place, and may put ours back) stays mapped.
*/
void releaseAlternateStack (void* mapping)
{
    const auto page = (std::size_t)::sysconf (_SC_PAGESIZE);
    stack_t current{};

    if (::sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0
        || current.ss_sp != static_cast<char*> (mapping) + page || (current.ss_flags & SS_ONSTACK) != 0)
        return;

    stack_t off{};
    off.ss_flags = SS_DISABLE;

    if (::sigaltstack (&off, nullptr) == 0)
        ::munmap (mapping, alternateStackMappingBytes());
}

/** Puts the signal actions back that this module replaced, when the module's static objects are
    destroyed: on unloading, or at the end of the process. The alternate signal stacks of threads
    that still live stay: those threads may go on, and the host's own handlers may use them; the key
    goes, so that no ending thread calls into unloaded code.
*/
struct SignalActionRestorer
{
    ~SignalActionRestorer()
    {
        if (alternateStackKeyMade)
        {
            ::pthread_key_delete (alternateStackKey);
            alternateStackKeyMade = false;
        }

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
    // thread's own); not deferred, so that a fault inside the handler, or the backtrace's deadline,
    // reaches the step's guard instead of the default action; every other signal blocked meanwhile,
    // so that no handler of the host runs on this thread in the middle of the report.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigfillset (&action.sa_mask);

    for (auto signalNumber : handledSignals)
        sigdelset (&action.sa_mask, signalNumber);

    for (auto signalNumber : handledSignals)
        ::sigaction (signalNumber, &action, nullptr);
}

/** Gives the calling thread an alternate signal stack (with a guard page below it) unless it has
    one already, its own or the host's. It lives as long as the thread; called under the install
    lock.
*/
void ensureAlternateSignalStack()
{
    stack_t current{};

    if (::sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;

    if (! alternateStackKeyMade)
        alternateStackKeyMade = ::pthread_key_create (&alternateStackKey, releaseAlternateStack) == 0;

    if (! alternateStackKeyMade)
        return;

    const auto page = (std::size_t)::sysconf (_SC_PAGESIZE);
    auto* memory = ::mmap (nullptr, alternateStackMappingBytes(), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);

    if (memory == MAP_FAILED)
        return;

    ::mprotect (memory, page, PROT_NONE);

    stack_t stack{};
    stack.ss_sp = static_cast<char*> (memory) + page;
    stack.ss_size = alternateStackBytes;

    if (::sigaltstack (&stack, nullptr) != 0)
    {
        ::munmap (memory, alternateStackMappingBytes());
        return;
    }

    // A thread that cannot be told to free it keeps it, as every thread once did.
    ::pthread_setspecific (alternateStackKey, memory);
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

        KernelTimer watchdog;

        if (fromSignal)
            armWatchdog (watchdog, dumpDeadlineMilliseconds);
        else
            prepareCrashReporting(); // a direct call may allocate; a no-op once installed

        if (! acquireGuard (self))
            return;

        crash = CrashInProgress{};
        crash.signalNumber = (int) (std::intptr_t) exceptionPointers;
        crash.watchdog = watchdog;
    }

    const auto log = writeLogHeadAndDump (crash);

    if (log.fd >= 0)
    {
        if (fromSignal
            && ! (armWatchdog (crash.watchdog, logDeadlineMilliseconds + endingMarginMilliseconds)
                  && armDeadline (backtraceDeadline, crash.signalNumber, logDeadlineMilliseconds)))
        {
            replaceUnfinishedLine (log.fd, log.headLength, noWatchdogLine, sizeof (noWatchdogLine) - 1);
        }
        else
        {
            // Not in a lambda of runGuarded: the backtrace's first frame must be this function.
            const int jumped = sigsetjmp (stepRecovery, 1);

            if (jumped == 0 || jumped == retryJump)
            {
                stepGuarded = 1;

                try
                {
                    auto section = buildBacktraceSection();

                    if (walkFault != 0)
                        section =
                            section.dropLastCharacters (2) + walkStoppedLine + juce::String (walkFault) + ")\r\n\r\n";

                    // Written only once no deadline can cut the writing short.
                    backtraceDeadline.destroy();
                    replaceUnfinishedLine (log.fd, log.headLength, section.toRawUTF8(), section.getNumBytesAsUTF8());
                }
                catch (...)
                {
                }

                stepGuarded = 0;
            }
            else if (jumped != deadlineJump && walkFault == 0
                     && LinuxDiagnosticsPlatform::stopStackWalksBeforeTheFault())
            {
                // The stack walk itself faulted: once more, with a walk that stops at the last frame
                // it could read. The deadline still runs.
                walkFault = jumped;
                siglongjmp (stepRecovery, retryJump);
            }
            else if (jumped != deadlineJump)
            {
                // After the deadline the "not finished" line is true as it stands.
                writeFaultedLine (log.fd, log.headLength, jumped);
            }

            LinuxDiagnosticsPlatform::clearStackWalkLimit();
            walkFault = 0;
        }

        backtraceDeadline.destroy();
        ::close (log.fd);
    }

    if (fromSignal && ! viaSignalHandler)
    {
        // Called by the framework's own signal handler, which has no context for a fault to be met
        // again: the signal is sent again instead.
        armWatchdog (crash.watchdog, endingMarginMilliseconds);

        if (crash.signalNumber > 0 && crash.signalNumber < NSIG)
            raiseAgain (crash.signalNumber);

        endProcessNow();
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
