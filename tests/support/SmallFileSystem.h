#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// A tmpfs of a few pages mounted on `folder`, seen by the calling thread only: the thread moves to
// a private mount namespace first, so neither the other threads nor other processes see the mount,
// and it is put back into the namespace it came from afterwards. Mounting needs privileges (root, or
// CAP_SYS_ADMIN); where it is refused, `error` says why and the caller skips.
class SmallFileSystem
{
public:
    SmallFileSystem (const juce::File& folder, size_t bytes)
        : mountPoint (folder.getFullPathName().toStdString())
    {
        originalNamespace = ::open ("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);

        if (originalNamespace < 0)
            error = "cannot open this thread's mount namespace";
        else if (::unshare (CLONE_NEWNS | CLONE_FS) != 0)
            error = juce::String ("a private mount namespace is refused: ") + juce::String (std::strerror (errno));
        else if (::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            error = juce::String ("making the mounts private is refused: ") + juce::String (std::strerror (errno));
        else if (::mount ("tmpfs", mountPoint.c_str(), "tmpfs", 0, ("size=" + std::to_string (bytes)).c_str()) != 0)
            error = juce::String ("mounting a tmpfs is refused: ") + juce::String (std::strerror (errno));
        else
            mounted = true;
    }

    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2 (mountPoint.c_str(), MNT_DETACH);

        if (originalNamespace >= 0)
        {
            ::setns (originalNamespace, CLONE_NEWNS);
            ::close (originalNamespace);
        }
    }

    SmallFileSystem (const SmallFileSystem&) = delete;
    SmallFileSystem& operator= (const SmallFileSystem&) = delete;

    bool isMounted() const noexcept { return mounted; }

    juce::String error;

private:
    std::string mountPoint;
    int originalNamespace = -1;
    bool mounted = false;
};
