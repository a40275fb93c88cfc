#include "diagnostics/SafeMemoryRead.h"

#if defined(__linux__)

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace SafeMemory
{
namespace
{
constexpr std::size_t pageSize = 4096;

// Whether process_vm_readv may be used at all: a seccomp filter can refuse it with EPERM or ENOSYS,
// and that answer does not change within the process.
std::atomic<bool> vmReadvRefused{false};

bool isRefusal (int error) { return error == EPERM || error == ENOSYS || error == EACCES; }

/** -1 when the call itself is refused, else the number of bytes copied. */
long readByVmReadv (void* destination, std::uintptr_t address, std::size_t size)
{
    iovec local{destination, size};
    iovec remote{reinterpret_cast<void*> (address), size};

    for (;;)
    {
        // getpid by system call: a process forked from a host keeps no stale pid anywhere here.
        const auto copied =
            ::syscall (SYS_process_vm_readv, (pid_t)::syscall (SYS_getpid), &local, 1ul, &remote, 1ul, 0ul);

        if (copied >= 0)
            return copied;

        if (errno == EINTR)
            continue;

        return isRefusal (errno) ? -1 : 0;
    }
}

void closeBoth (const int (&fds)[2])
{
    ::close (fds[0]);
    ::close (fds[1]);
}

/** The kernel copies the memory into the pipe and answers EFAULT for what it cannot read. A page at a
    time, so that each write fits the smallest pipe buffer the kernel hands out.
*/
std::size_t readByPipe (void* destination, std::uintptr_t address, std::size_t size)
{
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return 0;

    auto* out = static_cast<unsigned char*> (destination);
    std::size_t done = 0;

    while (done < size)
    {
        const auto at = address + done;
        const auto toPageEnd = pageSize - (at % pageSize);
        const auto chunk = size - done < toPageEnd ? size - done : toPageEnd;
        const auto written = ::write (fds[1], reinterpret_cast<const void*> (at), chunk);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            break;

        std::size_t readBack = 0;

        while (readBack < (std::size_t) written)
        {
            const auto count = ::read (fds[0], out + done + readBack, (std::size_t) written - readBack);

            if (count < 0 && errno == EINTR)
                continue;

            if (count <= 0)
                break;

            readBack += (std::size_t) count;
        }

        done += readBack;

        if (readBack < chunk)
            break;
    }

    closeBoth (fds);
    return done;
}
} // namespace

std::size_t read (void* destination, std::uintptr_t address, std::size_t size, Route route)
{
    if (size == 0)
        return 0;

    if (route != Route::pipe && ! (route == Route::automatic && vmReadvRefused.load()))
    {
        const auto copied = readByVmReadv (destination, address, size);

        if (copied >= 0 || route == Route::processVmReadv)
            return copied > 0 ? (std::size_t) copied : 0;

        vmReadvRefused.store (true);
    }

    return readByPipe (destination, address, size);
}
} // namespace SafeMemory

#endif
