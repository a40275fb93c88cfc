// What opening the presets folder costs a host's audio thread. The process holds a large heap, as
// a DAW with its samples loaded does, and an audio-like thread writes a 2 MB buffer every 1 ms, a
// page at a time. The folder is then opened repeatedly, through the plug-in's opener (posix_spawn)
// and through a fork-based one for comparison: a fork copies the page tables and write-protects
// every page of the process, so each page the audio thread writes afterwards faults once, and the
// copy itself holds up the audio thread's faults. The opener on the PATH is a stand-in that exits.
//
// Prints, for a quiet stretch and for each opener: the audio thread's page faults (minor + major,
// from getrusage (RUSAGE_THREAD)) and its worst and median pass; then whether any child is left,
// running or a zombie, once the openers have ended.
//
//     folder_open_bench [--heap-mb N] [--opens N]     (defaults: 1024 MB, 20 opens)

#include "support/ChildProcesses.h"
#include "ui/FolderOpener.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr size_t pageSize = 4096;
constexpr size_t audioBufferBytes = 2u << 20;

long threadFaults()
{
    rusage usage{};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Pass times go into room made and touched beforehand: growing a vector on the audio thread
// would add faults of its own.
struct PhaseResult
{
    long faults = 0;
    std::vector<double> passMs = std::vector<double> (100000, 0.0);
    size_t passes = 0;
};

// The audio thread: a pass writes its whole buffer, page by page, once every millisecond.
// The main thread names the phase; the audio thread closes the previous one at its next pass and
// acknowledges, so each phase's faults are exactly those of its own passes.
class AudioThread
{
public:
    AudioThread()
    {
        buffer = static_cast<unsigned char*> (std::aligned_alloc (pageSize, audioBufferBytes));
        if (buffer == nullptr)
        {
            std::fprintf (stderr, "no memory for the audio buffer\n");
            std::exit (1);
        }
        // Small pages, as the host's buffers may well be: with a huge page a fork would cost one
        // fault where small pages cost 512.
        ::madvise (buffer, audioBufferBytes, MADV_NOHUGEPAGE);
        std::memset (buffer, 1, audioBufferBytes);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        quit = true;
        thread.join();
        std::free (buffer);
    }

    // Starts a phase, once the audio thread has closed the one before.
    void enterPhase (int phase)
    {
        wanted.store (phase);
        while (acknowledged.load() != phase)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    // A closed phase's result; valid once a later phase has been entered.
    const PhaseResult& result (int phase) const { return results[(size_t) phase]; }

    bool realtime = false;

private:
    void run()
    {
        sched_param param{};
        param.sched_priority = 10;
        realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        int current = 0;
        long faultsAtStart = threadFaults();
        auto next = Clock::now();
        unsigned char value = 0;

        while (! quit)
        {
            const auto phase = wanted.load();
            if (phase != current)
            {
                const auto now = threadFaults();
                results[(size_t) current].faults = now - faultsAtStart;
                faultsAtStart = now;
                current = phase;
                acknowledged.store (phase);
            }

            ++value;
            const auto start = Clock::now();
            for (size_t offset = 0; offset < audioBufferBytes; offset += pageSize)
                std::memset (buffer + offset, value, pageSize);
            const auto end = Clock::now();
            auto& result = results[(size_t) current];
            if (result.passes < result.passMs.size())
                result.passMs[result.passes++] = std::chrono::duration<double, std::milli> (end - start).count();

            next += std::chrono::milliseconds (1);
            if (next < end)
                next = end;
            std::this_thread::sleep_until (next);
        }
    }

    unsigned char* buffer = nullptr;
    std::thread thread;
    std::atomic<bool> quit{false};
    std::atomic<int> wanted{0};
    std::atomic<int> acknowledged{0};
    PhaseResult results[8];
};

// Holds the heap: 1 MB blocks, each written through so that it is resident.
std::vector<std::unique_ptr<char[]>> growHeap (size_t megabytes)
{
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve (megabytes);
    for (size_t i = 0; i < megabytes; ++i)
    {
        blocks.emplace_back (new char[1u << 20]);
        std::memset (blocks.back().get(), (int) (i & 0xff) | 1, 1u << 20);
    }
    return blocks;
}

long residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6) / 1024;
    return -1;
}

// The fork-based opener this bench compares with: fork, exec, and wait for the child.
bool openWithFork (const std::string& program, const std::string& folder)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
        ::execve (program.c_str(), const_cast<char* const*> (argv), environ);
        ::_exit (127);
    }
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

void countChildren (int& running, int& zombies)
{
    running = zombies = 0;
    for (const auto& child : ChildProcesses::ofThisProcess())
        ++(child.state == 'Z' ? zombies : running);
}

void printPhase (const char* name, const PhaseResult& result, int opens)
{
    std::vector<double> sorted (result.passMs.begin(), result.passMs.begin() + (long) result.passes);
    std::sort (sorted.begin(), sorted.end());
    const double worst = sorted.empty() ? 0.0 : sorted.back();
    const double median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    std::printf ("%-28s %8ld faults", name, result.faults);
    if (opens > 0)
        std::printf (" (%6.1f per open)", (double) result.faults / opens);
    else
        std::printf ("                  ");
    std::printf ("   worst pass %7.3f ms   median %6.3f ms   %zu passes\n", worst, median, sorted.size());
}
} // namespace

int main (int argc, char** argv)
{
    size_t heapMegabytes = 1024;
    int opens = 20;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--heap-mb") == 0)
            heapMegabytes = (size_t) std::strtoul (argv[i + 1], nullptr, 10);
        else if (std::strcmp (argv[i], "--opens") == 0)
            opens = std::atoi (argv[i + 1]);
    }

    // The stand-in opener, alone on the PATH.
    std::string folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("tvn-open-bench-")
                             .getFullPathName()
                             .toStdString()
                         + "XXXXXX";
    if (::mkdtemp (folder.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        return 1;
    }
    const std::string opener = folder + "/xdg-open";
    {
        std::ofstream script (opener);
        script << "#!/bin/sh\nexit 0\n";
    }
    ::chmod (opener.c_str(), 0755);
    ::setenv ("PATH", folder.c_str(), 1);
    const juce::File target (folder);

    auto heap = growHeap (heapMegabytes);
    std::printf ("heap: %zu MB in 1 MB blocks, resident %ld MB; audio thread: 2 MB written every 1 ms, %d opens each\n",
                 heapMegabytes, residentMegabytes(), opens);

    AudioThread audio;
    std::this_thread::sleep_for (std::chrono::milliseconds (200)); // settles, and its first touches pass

    enum Phase
    {
        settling,
        quiet,
        spawning,
        between,
        forking,
        done
    };

    // Each open is followed by 10 ms of audio passes, so the faults one open causes all fall in its
    // phase; the quiet stretch lasts as long, to show the thread's cost without any open.
    const auto gap = std::chrono::milliseconds (10);
    bool allOpened = true;

    audio.enterPhase (quiet);
    std::this_thread::sleep_for (gap * opens);

    audio.enterPhase (spawning);
    for (int i = 0; i < opens; ++i)
    {
        allOpened = TVN::openFolderInFileManager (target) && allOpened;
        std::this_thread::sleep_for (gap);
    }

    audio.enterPhase (between);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    audio.enterPhase (forking);
    for (int i = 0; i < opens; ++i)
    {
        allOpened = openWithFork (opener, folder) && allOpened;
        std::this_thread::sleep_for (gap);
    }

    audio.enterPhase (done);

    std::printf ("audio thread at %s priority\n\n", audio.realtime ? "real-time (SCHED_FIFO 10)" : "normal");
    printPhase ("no open", audio.result (quiet), 0);
    printPhase ("posix_spawn (the plug-in)", audio.result (spawning), opens);
    printPhase ("fork + exec + waitpid", audio.result (forking), opens);
    const auto spawnFaults = audio.result (spawning).faults;
    const auto forkFaults = audio.result (forking).faults;
    if (spawnFaults > 0)
        std::printf ("\nfork: %.1f times the faults of posix_spawn\n", (double) forkFaults / (double) spawnFaults);
    else
        std::printf ("\nfork: %ld faults, posix_spawn: none\n", forkFaults);

    // The plug-in's openers are reaped by its own thread; give it a moment, then look.
    int running = 0, zombies = 0;
    for (int wait = 0; wait < 500; ++wait)
    {
        countChildren (running, zombies);
        if (running + zombies == 0)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    std::printf ("children left at the end: %d running, %d zombies\n", running, zombies);

    ::unlink (opener.c_str());
    ::rmdir (folder.c_str());

    if (! allOpened)
        std::printf ("an open failed\n");
    return allOpened && zombies == 0 && running == 0 ? 0 : 1;
}
