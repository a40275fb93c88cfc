#include "io/UntrustedFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace UntrustedFiles
{
namespace
{
// The length of the well-formed sequence at the start of `bytes`, or 0 when it is not one.
size_t sequenceLength (const unsigned char* bytes, size_t numBytes) noexcept
{
    static constexpr juce::uint32 smallestCodePoint[] = {0, 0x80, 0x800, 0x10000};
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    size_t numExtraBytes = 0;
    juce::uint32 codePoint = 0;

    if (lead >= 0xc2 && lead <= 0xdf)
        numExtraBytes = 1, codePoint = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        numExtraBytes = 2, codePoint = lead & 0x0fu;
    else if (lead >= 0xf0 && lead <= 0xf4)
        numExtraBytes = 3, codePoint = lead & 0x07u;
    else
        return 0;

    if (numBytes <= numExtraBytes)
        return 0;

    for (size_t k = 1; k <= numExtraBytes; ++k)
    {
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;

        codePoint = (codePoint << 6) | (bytes[k] & 0x3fu);
    }

    if (codePoint < smallestCodePoint[numExtraBytes] || codePoint > 0x10ffff
        || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;

    return numExtraBytes + 1;
}

#if ! JUCE_WINDOWS
class Descriptor
{
public:
    explicit Descriptor (int fileDescriptor) noexcept
        : fd (fileDescriptor)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const noexcept { return fd; }
    int release() noexcept { return std::exchange (fd, -1); }

private:
    int fd;
};

bool isMissing (const juce::File& file)
{
    struct stat info = {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT;
}

// Hidden, so no listing shows it, and of one length whatever the target's name: a name that fits
// the file system must not fail because its temporary name is longer.
constexpr size_t temporaryNameLength = 21;

void makeTemporaryName (char (&name)[temporaryNameLength + 1])
{
    juce::uint64 random = 0;

    if (::getrandom (&random, sizeof (random), GRND_NONBLOCK) != (ssize_t) sizeof (random))
        random = (juce::uint64) juce::Time::getHighResolutionTicks() ^ ((juce::uint64)::getpid() << 32);

    static constexpr char hex[] = "0123456789abcdef";
    std::memcpy (name, ".tvn-", 5);

    for (size_t i = 0; i < 12; ++i)
        name[5 + i] = hex[(random >> (4 * i)) & 0xf];

    std::memcpy (name + 17, ".tmp", 5);
}

bool writeAll (int fd, const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    // A write may take only part of what it is given (a quota, a full disk); the next one then
    // reports the error.
    while (numBytes > 0)
    {
        const auto n = ::write (fd, bytes, numBytes);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        bytes += n;
        numBytes -= (size_t) n;
    }

    return true;
}

bool syncToDisk (int fd)
{
    for (;;)
    {
        if (::fsync (fd) == 0)
            return true;

        if (errno != EINTR)
            return false;
    }
}
#endif
} // namespace

bool isWellFormedUtf8 (const char* bytes, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = sequenceLength (p + i, numBytes - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

std::optional<juce::String> checkedString (const char* text)
{
    if (text == nullptr)
        return std::nullopt;

    const auto length = std::strlen (text);

    if (! isWellFormedUtf8 (text, length))
        return std::nullopt;

    return juce::String::fromUTF8 (text, (int) length);
}

juce::String displayString (const char* text)
{
    if (text == nullptr)
        return {};

    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto numBytes = std::strlen (text);
    std::string repaired;
    repaired.reserve (numBytes);

    for (size_t i = 0; i < numBytes;)
    {
        if (const auto length = sequenceLength (p + i, numBytes - i); length > 0)
        {
            repaired.append (text + i, length);
            i += length;
        }
        else
        {
            repaired.append ("\xef\xbf\xbd");
            ++i;
        }
    }

    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

std::optional<juce::File> absolutePath (const char* path)
{
    // Not the framework's test, which takes "~" for an absolute path (the home folder).
    const auto checked = checkedString (path);

    if (! checked.has_value() || checked->isEmpty())
        return std::nullopt;

#if JUCE_WINDOWS
    if (! juce::File::isAbsolutePath (*checked))
        return std::nullopt;
#else
    if (! checked->startsWithChar ('/'))
        return std::nullopt;
#endif

    return juce::File (*checked);
}

juce::File temporaryFolder()
{
#if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
#else
    if (const auto folder = absolutePath (std::getenv ("TMPDIR")))
        return *folder;

    return juce::File ("/tmp");
#endif
}

juce::File applicationDataFolder (const juce::File& home)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (home);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#else
    // The framework reads this file as text of its own accord (as it opens it, a FIFO would block
    // it, a device would never end, and malformed UTF-8 would pass its lenient check): it is read
    // here first, and the framework is asked only when that went well.
    const auto userDirs = home.getChildFile (".config").getChildFile ("user-dirs.dirs");

    if (isMissing (userDirs))
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (const auto contents = readRegularFile (userDirs, 1024 * 1024))
        if (isWellFormedUtf8 (static_cast<const char*> (contents->getData()), contents->getSize()))
            return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    return home.getChildFile (".config");
#endif
}

std::vector<juce::File> listRegularFiles (const juce::File& folder, const char* suffix)
{
    std::vector<juce::File> files;
#if JUCE_WINDOWS
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + suffix))
        files.push_back (file);
#else
    Descriptor folderFd (
        ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));

    if (folderFd.get() < 0)
        return files;

    auto* dir = ::fdopendir (folderFd.get());

    if (dir == nullptr)
        return files;

    folderFd.release(); // closedir closes it

    const auto suffixLength = std::strlen (suffix);
    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());

    while (const auto* entry = ::readdir (dir))
    {
        const char* name = entry->d_name;
        const auto length = std::strlen (name);

        if (length < suffixLength || std::memcmp (name + length - suffixLength, suffix, suffixLength) != 0)
            continue;

        if (! isWellFormedUtf8 (name, length))
            continue;

        // stat, not lstat: a link to a regular preset is a preset. It opens nothing, so a FIFO
        // cannot block it.
        struct stat info = {};
        if (::fstatat (::dirfd (dir), name, &info, 0) != 0 || ! S_ISREG (info.st_mode))
            continue;

        // Not getChildFile, which takes a name that begins with '~' for a home folder.
        files.emplace_back (prefix + juce::String::fromUTF8 (name, (int) length));
    }

    ::closedir (dir);
#endif
    return files;
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
#if JUCE_WINDOWS
    if (! file.existsAsFile() || (juce::uint64) file.getSize() > maxBytes)
        return std::nullopt;

    juce::MemoryBlock contents;
    if (! file.loadFileAsData (contents) || contents.getSize() > maxBytes)
        return std::nullopt;

    return contents;
#else
    Descriptor fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));

    if (fd.get() < 0)
        return std::nullopt;

    struct stat info = {};
    if (::fstat (fd.get(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
        || (juce::uint64) info.st_size > maxBytes)
        return std::nullopt;

    // One byte beyond the limit tells a file that grew past it from one that ends there.
    const auto capacity = maxBytes + 1;
    juce::MemoryBlock contents (juce::jmin ((size_t) info.st_size + 1, capacity));
    size_t total = 0;

    for (;;)
    {
        if (total == contents.getSize())
        {
            if (total == capacity)
                return std::nullopt;

            contents.setSize (juce::jmin (total * 2, capacity));
        }

        const auto n = ::read (fd.get(), static_cast<char*> (contents.getData()) + total, contents.getSize() - total);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return std::nullopt;

        if (n == 0)
            break;

        total += (size_t) n;
    }

    contents.setSize (total);
    return contents;
#endif
}

bool mayBeReplaced (const juce::File& file)
{
#if JUCE_WINDOWS
    return ! file.isDirectory();
#else
    struct stat info = {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT;

    return S_ISREG (info.st_mode) || S_ISLNK (info.st_mode);
#endif
}

bool replaceFileContents (const juce::File& file, const void* data, size_t numBytes)
{
#if JUCE_WINDOWS
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithData (data, numBytes) && temporary.overwriteTargetFileWithTemporary();
#else
    const auto targetName = file.getFileName();
    Descriptor folder (
        ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    if (folder.get() < 0 || targetName.isEmpty())
        return false;

    char temporaryName[temporaryNameLength + 1];
    int fd = -1;

    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        makeTemporaryName (temporaryName);
        fd = ::openat (folder.get(), temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    // The file must be whole on the disk before its name replaces the old one: renamed first, a
    // crash or power loss could leave an empty or cut file under the preset's name.
    Descriptor out (fd);
    const auto written = writeAll (out.get(), data, numBytes) && syncToDisk (out.get());
    const auto closed = ::close (out.release()) == 0;

    if (! written || ! closed || ::renameat (folder.get(), temporaryName, folder.get(), targetName.toRawUTF8()) != 0)
    {
        ::unlinkat (folder.get(), temporaryName, 0);
        return false;
    }

    // Makes the rename itself durable. The new file has already taken the name, which this cannot
    // undo, so a folder that does not support it (some file systems refuse) fails nothing.
    syncToDisk (folder.get());
    return true;
#endif
}
} // namespace UntrustedFiles
