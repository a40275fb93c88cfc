#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

// Folder entries of every kind, named by raw bytes: the framework cannot even name a file whose
// name is not well-formed UTF-8 (its directory listing overruns a buffer on one), so these are made
// and removed with the system's own calls.
namespace FolderEntries
{
enum class Kind
{
    file,       // a regular file holding `content`
    fifo,       // a FIFO: reading it blocks until someone writes
    linkToZero, // a symbolic link to /dev/zero, which never ends
    linkToRandom,
    folder,
    linkToFile,  // a symbolic link to a regular file holding `content`, outside the folder
    danglingLink // a symbolic link to nothing
};

// A file's bytes, to compare a file before and after.
inline std::string contentsOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString().toStdString();
}

// The names in a folder, hidden ones included, sorted: a temporary file left behind shows here.
inline std::vector<std::string> namesIn (const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.push_back (entry.getFileName().toStdString());
    std::sort (names.begin(), names.end());
    return names;
}

inline std::string pathOf (const juce::File& folder, const std::string& name)
{
    return folder.getFullPathName().toStdString() + "/" + name;
}

inline bool writeBytes (const std::string& path, const std::string& content)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, content.data(), content.size()) == (ssize_t) content.size();
    return ::close (fd) == 0 && written;
}

// Makes entry `name` (any bytes but '/' and NUL) in `folder`; a link to a file points to `name`
// with ".target" added, beside the folder.
inline bool make (const juce::File& folder, const std::string& name, Kind kind, const std::string& content = {})
{
    const auto path = pathOf (folder, name);

    switch (kind)
    {
        case Kind::file:
            return writeBytes (path, content);
        case Kind::fifo:
            return ::mkfifo (path.c_str(), 0644) == 0;
        case Kind::linkToZero:
            return ::symlink ("/dev/zero", path.c_str()) == 0;
        case Kind::linkToRandom:
            return ::symlink ("/dev/urandom", path.c_str()) == 0;
        case Kind::folder:
            return ::mkdir (path.c_str(), 0755) == 0;
        case Kind::linkToFile:
        {
            const auto target = pathOf (folder.getParentDirectory(), name + ".target");
            return writeBytes (target, content) && ::symlink (target.c_str(), path.c_str()) == 0;
        }
        case Kind::danglingLink:
            return ::symlink (pathOf (folder, "nothing here").c_str(), path.c_str()) == 0;
    }

    return false;
}

// Removes entry `name` whatever it is, and the target a link to a file was given.
inline void remove (const juce::File& folder, const std::string& name)
{
    const auto path = pathOf (folder, name);
    if (::unlink (path.c_str()) != 0)
        ::rmdir (path.c_str());
    ::unlink (pathOf (folder.getParentDirectory(), name + ".target").c_str());
}

// The entry's type as lstat sees it (the link itself, not its target); 0 when there is none.
inline mode_t typeOf (const juce::File& folder, const std::string& name)
{
    struct stat info = {};
    return ::lstat (pathOf (folder, name).c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}
} // namespace FolderEntries
