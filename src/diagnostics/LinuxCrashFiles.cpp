#include "diagnostics/LinuxCrashFiles.h"

#if defined(__linux__)

#include "io/UntrustedFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxCrashFiles
{
namespace
{
constexpr std::size_t maxPathBytes = 4096;
constexpr int maxSuffix = 99;
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

char basePath[maxPathBytes] = {};
std::atomic<bool> baseReady{false};

// Only the thread that holds the crash handler's guard uses this.
char scratchPath[maxPathBytes];

bool copyText (char* destination, std::size_t capacity, const char* source)
{
    const auto length = std::strlen (source);

    if (length + 1 > capacity)
        return false;

    std::memcpy (destination, source, length + 1);
    return true;
}

void makeFolderWithParents (const char* path)
{
    if (! copyText (scratchPath, sizeof (scratchPath), path))
        return;

    for (char* p = scratchPath + 1;; ++p)
    {
        if (*p == '/' || *p == 0)
        {
            const char separator = *p;
            *p = 0;

            if (::mkdir (scratchPath, folderMode) == 0)
                ::chmod (scratchPath, folderMode); // whatever the umask took away

            if (separator == 0)
                break;

            *p = separator;
        }
    }
}

int openBaseFolder()
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open (basePath, flags);

    if (fd < 0 && errno == ENOENT)
    {
        makeFolderWithParents (basePath);
        fd = ::open (basePath, flags);
    }

    return fd;
}

/** Opens (making it first when missing) one folder below parent, never through a symbolic link. */
int openChildFolder (int parent, const char* name, bool privateFolder)
{
    const bool made = ::mkdirat (parent, name, folderMode) == 0;
    const int fd = ::openat (parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return -1;

    struct stat status
    {
    };

    // A folder made here gets its mode whatever the umask; the Logs folder is made private even if
    // an earlier version left it open (this fails, harmlessly, for a folder of another user).
    if ((made || privateFolder) && ::fstat (fd, &status) == 0 && (status.st_mode & 07777) != folderMode)
        ::fchmod (fd, folderMode);

    return fd;
}

/** "crash_" + stamp + ("_" + n when n > 1) + extension. */
void makeName (char* out, const char* stamp, int n, const char* extension)
{
    auto* p = out;

    for (const char* s = "crash_"; *s != 0; ++s)
        *p++ = *s;

    for (const char* s = stamp; *s != 0; ++s)
        *p++ = *s;

    if (n > 1)
    {
        *p++ = '_';

        if (n >= 10)
            *p++ = (char) ('0' + n / 10);

        *p++ = (char) ('0' + n % 10);
    }

    for (const char* s = extension; *s != 0; ++s)
        *p++ = *s;

    *p = 0;
}

int createFile (int folder, const char* name)
{
    const int fd = ::openat (folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);

    if (fd >= 0)
        ::fchmod (fd, fileMode);

    return fd;
}
} // namespace

void prepare()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);

    if (baseReady.load())
        return;

    juce::String base;

    // No home (unset or empty, not an absolute path, or not well-formed): the framework would build
    // the folder on the file system's root or on the current folder, or overrun a buffer.
    if (const auto home = UntrustedFiles::absolutePath (std::getenv ("HOME")))
        base = UntrustedFiles::applicationDataFolder (*home).getFullPathName();

    if (! base.startsWithChar ('/') || (std::size_t) base.getNumBytesAsUTF8() + 64 >= maxPathBytes)
        base = UntrustedFiles::temporaryFolder().getFullPathName();

    if (! copyText (basePath, sizeof (basePath) - 64, base.toRawUTF8()))
        copyText (basePath, sizeof (basePath), "/tmp");

    baseReady.store (true);
}

const char* baseFolder() { return baseReady.load() ? basePath : ""; }

bool create (const char* stamp, Files& files)
{
    files = Files{};

    if (! baseReady.load() || std::strlen (stamp) + 16 > sizeof (files.baseName))
        return false;

    const int base = openBaseFolder();

    if (base < 0)
        return false;

    const int vendor = openChildFolder (base, "Tarnvik", false);
    ::close (base);

    if (vendor < 0)
        return false;

    const int product = openChildFolder (vendor, "Orvane", false);
    ::close (vendor);

    if (product < 0)
        return false;

    const int logs = openChildFolder (product, "Logs", true);
    ::close (product);

    if (logs < 0)
        return false;

    char dumpName[64], logName[64];
    bool created = false;

    for (int n = 1; n <= maxSuffix && ! created; ++n)
    {
        makeName (dumpName, stamp, n, ".dmp");
        makeName (logName, stamp, n, ".log");

        const int dump = createFile (logs, dumpName);

        if (dump < 0)
        {
            if (errno == EEXIST)
                continue;

            break;
        }

        const int log = createFile (logs, logName);

        if (log < 0)
        {
            const int error = errno;
            ::unlinkat (logs, dumpName, 0);
            ::close (dump);

            if (error == EEXIST)
                continue;

            break;
        }

        files.dumpFile = dump;
        files.logFile = log;
        makeName (files.baseName, stamp, n, "");
        created = true;
    }

    ::close (logs);
    return created;
}
} // namespace LinuxCrashFiles

#endif
