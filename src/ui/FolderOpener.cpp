#include "ui/FolderOpener.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

extern char** environ;

namespace
{
constexpr const char* openerName = "xdg-open";

// The PATH lookup happens here, before the fork: between fork and exec only async-signal-safe
// calls are allowed (the host's other threads may hold malloc's lock), and execvp may allocate.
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

void writeErrno (int fd, int error) noexcept
{
    while (::write (fd, &error, sizeof (error)) < 0 && errno == EINTR)
    {
    }
}

// In the grandchild: a clean signal mask (the host's thread may block some, and a mask survives
// exec), none of the host's descriptors (audio devices, sockets) handed on to the file manager,
// then the opener itself. Only async-signal-safe calls.
[[noreturn]] void execOpener (const char* program, char* const* argv, int errorPipe) noexcept
{
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);

#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    ::syscall (SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
#endif

    ::execve (program, argv, environ);
    writeErrno (errorPipe, errno);
    ::_exit (127);
}
} // namespace

namespace TVN
{
bool openFolderInFileManager (const juce::File& folder)
{
    const auto program = findOnPath (openerName);
    if (program.empty())
        return false;

    // Every byte the children need is prepared here, before the fork.
    std::string path = folder.getFullPathName().toStdString();
    std::string name = openerName;
    char* const argv[] = {name.data(), path.data(), nullptr};

    // Closed by a successful exec, so reading it gives end-of-file then, or the exec's error.
    int errorPipe[2];
    if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (errorPipe[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            execOpener (program.c_str(), argv, errorPipe[1]);
        if (grandchild < 0)
            writeErrno (errorPipe[1], errno);
        ::_exit (0);
    }

    ::close (errorPipe[1]);

    int error = 0;
    bool failed = child < 0;
    if (! failed)
    {
        ssize_t got;
        while ((got = ::read (errorPipe[0], &error, sizeof (error))) < 0 && errno == EINTR)
        {
        }
        failed = got > 0;

        // A host that ignores SIGCHLD has its children reaped by the kernel: then ECHILD.
        while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }

    ::close (errorPipe[0]);
    return ! failed;
}
} // namespace TVN
