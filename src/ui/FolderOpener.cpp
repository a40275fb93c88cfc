#include "ui/FolderOpener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr const char* openerName = "xdg-open";

// posix_spawn searches nothing itself (posix_spawnp would, and would take an empty entry as the
// working folder), so the opener is looked up here.
std::string findOnPath (const char* name)
{
    const char* path = std::getenv ("PATH");
    const std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";

    size_t start = 0;
    while (start <= directories.size())
    {
        const auto end = std::min (directories.find (':', start), directories.size());
        auto directory = directories.substr (start, end - start);
        start = end + 1;

        // An empty entry means the working folder, which a plug-in does not choose: skip it.
        if (directory.empty() || directory[0] != '/')
            continue;

        const auto candidate = directory + "/" + name;
        struct stat info;
        if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

// Reaps the openers this module started, without blocking whoever started them: an opener may live
// as long as a file manager window. One thread for the whole process, started when a child is
// handed over and ended when none is left, so an idle host carries no thread of ours. It waits for
// its own children only, by pid: waiting for any child would take the host's children from it.
class OpenerReaper
{
public:
    static OpenerReaper& get();

    void watch (pid_t child)
    {
        std::lock_guard<std::mutex> lock (mutex);
        children.push_back (child);

        if (threadRunning)
        {
            newChild = true;
            wakeUp.notify_one();
            return;
        }

        // A thread that found nothing left has marked itself ended under this lock and only has
        // to return, so this join is short.
        if (threadJoinable)
        {
            pthread_join (thread, nullptr);
            threadJoinable = false;
        }

        // The host's signals go to the host's threads, never to this one: it starts with all blocked.
        sigset_t all, previous;
        sigfillset (&all);
        pthread_sigmask (SIG_SETMASK, &all, &previous);
        // Without a thread now, the child stays listed and the next open tries again.
        const auto runReaper = [] (void* reaper) -> void*
        {
            static_cast<OpenerReaper*> (reaper)->run();
            return nullptr;
        };
        if (pthread_create (&thread, nullptr, runReaper, this) == 0)
        {
            threadJoinable = threadRunning = true;
            owner = ::getpid();
            // Named from here, so that it shows by its name from the start in a debugger or `top`.
            pthread_setname_np (thread, "tvn-reaper");
        }
        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

private:
    // Joins the thread; false in a child that the host forked and that ends by exit(), which runs
    // this module's destructors there: the thread was not copied (a join would wait forever), and
    // the lock and the condition variable may have been copied in use (destroying the condition
    // variable would wait for a waiter that is not there). That child leaves the reaper as it is.
    bool stop()
    {
        if (threadJoinable && owner != ::getpid())
            return false;

        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wakeUp.notify_all();

        // Bounded: the thread blocks only in the wait that stopping ends.
        if (threadJoinable)
        {
            pthread_join (thread, nullptr);
            threadJoinable = false;
        }
        return true;
    }

    friend struct ReaperOwner;
    OpenerReaper() = default;

    void run()
    {
        // Most openers hand the folder to a running file manager and end within a moment; one
        // that stays is looked at less and less often.
        constexpr auto firstInterval = std::chrono::milliseconds (10);
        constexpr auto longestInterval = std::chrono::milliseconds (1000);
        auto interval = firstInterval;

        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            reapEnded();
            if (children.empty() || stopping)
            {
                threadRunning = false;
                return;
            }

            if (wakeUp.wait_for (lock, interval, [this] { return stopping || newChild; }))
                interval = firstInterval;
            else
                interval = std::min (interval * 2, longestInterval);
            newChild = false;
        }
    }

    // WNOHANG never blocks, so this runs under the lock.
    void reapEnded()
    {
        const auto ended = [] (pid_t child)
        {
            pid_t result;
            while ((result = ::waitpid (child, nullptr, WNOHANG)) < 0 && errno == EINTR)
            {
            }
            // ECHILD: the kernel reaped it already (the host ignores SIGCHLD), or the host did.
            return result != 0;
        };
        children.erase (std::remove_if (children.begin(), children.end(), ended), children.end());
    }

    std::mutex mutex;
    std::condition_variable wakeUp;
    std::vector<pid_t> children;
    pthread_t thread{};
    bool threadJoinable = false;
    bool threadRunning = false;
    pid_t owner = 0;
    bool newChild = false;
    bool stopping = false;
};

struct ReaperOwner
{
    OpenerReaper* const reaper = new OpenerReaper();

    ~ReaperOwner()
    {
        if (reaper->stop())
            delete reaper;
    }
};

OpenerReaper& OpenerReaper::get()
{
    // Stopped when the module is unloaded (or the host exits), which joins the thread before its
    // code goes away.
    static ReaperOwner owner;
    return *owner.reaper;
}

// The spawn's settings, released on every path.
struct SpawnSettings
{
    SpawnSettings()
    {
        ready = posix_spawnattr_init (&attributes) == 0;
        if (ready && posix_spawn_file_actions_init (&fileActions) != 0)
        {
            posix_spawnattr_destroy (&attributes);
            ready = false;
        }
    }

    ~SpawnSettings()
    {
        if (ready)
        {
            posix_spawn_file_actions_destroy (&fileActions);
            posix_spawnattr_destroy (&attributes);
        }
    }

    SpawnSettings (const SpawnSettings&) = delete;
    SpawnSettings& operator= (const SpawnSettings&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t fileActions;
    bool ready = false;
};
} // namespace

namespace TVN
{
bool openFolderInFileManager (const juce::File& folder)
{
    const auto program = findOnPath (openerName);
    if (program.empty())
        return false;

    std::string path = folder.getFullPathName().toStdString();
    std::string name = openerName;
    char* const argv[] = {name.data(), path.data(), nullptr};

    SpawnSettings settings;
    if (! settings.ready)
        return false;

    // The calling thread's mask would survive the exec, and so would a signal the host ignores:
    // the opener and the file manager it may become start as any program does. Every bit is set by
    // hand: sigfillset leaves out the C library's two internal signals, which the spawned child
    // would otherwise ignore, and pass on so, for its short life in the host's memory.
    sigset_t none, all;
    sigemptyset (&none);
    std::memset (&all, 0xff, sizeof (all));

    // None of the host's descriptors (audio devices, sockets, files) go to the file manager, also
    // those opened without close-on-exec.
    if (posix_spawnattr_setflags (&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0
        || posix_spawnattr_setsigmask (&settings.attributes, &none) != 0
        || posix_spawnattr_setsigdefault (&settings.attributes, &all) != 0
        || posix_spawn_file_actions_addclosefrom_np (&settings.fileActions, 3) != 0)
        return false;

    // glibc's child shares the host's memory and runs until its exec while the caller waits, so a
    // failed exec (ENOEXEC, EACCES) comes back here, and nothing is left to reap then.
    pid_t child = -1;
    if (::posix_spawn (&child, program.c_str(), &settings.fileActions, &settings.attributes, argv, environ) != 0)
        return false;

    OpenerReaper::get().watch (child);
    return true;
}
} // namespace TVN
