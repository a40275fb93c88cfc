#pragma once

#if defined(__linux__)

#include <cstddef>
#include <cstdint>

/** Reads of memory that the crash handler does not own: other mappings (a module's headers), the
    crashed thread's stack, whatever the signal's context points to. A plain read of such memory
    can itself fault and end the report: a file mapped and then truncated under the mapping, a
    device's mapping, a memfd shrunk by its owner, memory that another thread unmapped meanwhile.
    These reads go through the kernel instead, which answers an error where the process would
    fault, as a dump writer in another process reads. Async-signal-safe: system calls only.
*/
namespace SafeMemory
{
/** How the bytes are fetched. process_vm_readv on this very process (which also refuses device
    mappings, where a read may have side effects); where a sandbox refuses that call, a write of the
    memory into a pipe and a read back. automatic takes the first and falls back to the second.
*/
enum class Route
{
    automatic,
    processVmReadv,
    pipe
};

/** Copies up to size bytes from address into destination. Returns how many bytes were copied from
    the start of the range: fewer than size where the range runs into memory that cannot be read,
    0 when its first byte cannot.
*/
std::size_t read (void* destination, std::uintptr_t address, std::size_t size, Route route = Route::automatic);

template <typename Object> bool readObject (Object& object, std::uintptr_t address)
{
    return read (&object, address, sizeof (Object)) == sizeof (Object);
}
} // namespace SafeMemory

#endif
