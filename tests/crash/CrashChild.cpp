// Builds the processor, which installs the crash handler, then crashes the way it is told to:
//   crash_child <mode> [host-locale] [no-processor]
// "host-locale" first switches the process to the environment's locale, as a GTK host does;
// "no-processor" installs the crash handler alone (no preset folder is made, for the tests that
// give the child no home). The mode "processors-on-threads" does not crash: it prints how much the
// address space grew while processors were built and released on short-lived threads.
#include "NoCoreDumps.h"
#include "diagnostics/CrashHandler.h"
#include "plugin/TarnvikOrvaneProcessor.h"

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// Some crashes here are made by writing to freed memory, on purpose.
#pragma GCC diagnostic ignored "-Wuse-after-free"

struct Block
{
    char header[64];
    int value;
};

// Out of line and named, so the backtrace has a frame of ours to show at the fault.
__attribute__ ((noinline)) void writeThroughNullOnPurpose (Block* volatile block) { block->value = 1; }

/** A null write with a garbage frame pointer, in a function whose unwind information finds its
    caller through the frame pointer (as code built with frame pointers does): after a stack smash
    like this one, a stack walk faults at this frame. In assembly, so that the unwind information
    is certain.
*/
extern "C" void tvnWriteThroughNullWithAGarbageFramePointer();

asm(R"(
    .text
    .globl tvnWriteThroughNullWithAGarbageFramePointer
    .type tvnWriteThroughNullWithAGarbageFramePointer, @function
tvnWriteThroughNullWithAGarbageFramePointer:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movabsq $0x4141414141414141, %rbp
    movl $1, 64
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size tvnWriteThroughNullWithAGarbageFramePointer, .-tvnWriteThroughNullWithAGarbageFramePointer
)");

extern "C" void tvnStrippedWriteThroughNull (int* target);  // StrippedFrame.cpp
extern "C" void tvnDebugLinkWriteThroughNull (int* target); // DebugLinkFrame.cpp

__attribute__ ((noinline)) void abortOnPurpose() { std::abort(); }

/** glibc's malloc takes its arena lock only once the process has had a second thread. */
void leaveSingleThreadedMode()
{
    std::thread ([] {}).join();
}

void* volatile keep = nullptr;

// glibc's malloc, as far as these crashes need it: a chunk freed into a tcache bin gets the bin's
// link in its first word and the thread's tcache key in its second; one freed into a fast bin gets
// only the link. Links are stored as (address of the link >> 12) ^ target.
std::uintptr_t* wordsOf (void* chunk) { return static_cast<std::uintptr_t*> (chunk); }

/** Keeps the compiler from dropping stores before a free, or reads of freed memory. */
void* escape (void* chunk)
{
    asm volatile("" : : "r"(chunk) : "memory");
    return chunk;
}

std::uintptr_t protectedLink (void* at, std::uintptr_t target)
{
    return (reinterpret_cast<std::uintptr_t> (at) >> 12) ^ target;
}

/** A use-after-free write that points a fast bin at memory that cannot be read: the next malloc of
    that size that the tcache cannot serve faults inside _int_malloc, with the arena lock held.
*/
__attribute__ ((noinline)) void faultInsideMallocOnPurpose()
{
    constexpr std::size_t size = 40; // 48-byte chunks: a fast bin and a tcache bin
    constexpr int count = 16;        // more than a tcache bin holds
    void* chunks[count];

    for (auto& chunk : chunks)
    {
        chunk = escape (std::malloc (size));
        std::memset (chunk, 0, size);
        escape (chunk);
    }

    keep = std::malloc (size); // keeps the last chunk away from the top of the heap

    for (auto& chunk : chunks)
        std::free (escape (chunk));

    // The last chunk freed into the fast bin is its head.
    void* head = nullptr;

    for (auto* chunk : chunks)
        if (wordsOf (escape (chunk))[1] == 0)
            head = chunk;

    if (head == nullptr)
        return;

    auto* unreadable = static_cast<char*> (::mmap (nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    wordsOf (head)[0] = protectedLink (head, reinterpret_cast<std::uintptr_t> (unreadable) + 0x10);
    escape (head);

    // The tcache serves the first of these; then the fast bin's head is taken and the link followed.
    for (int i = 0; i < 2 * count; ++i)
        keep = std::malloc (size);
}

/** Frees a large chunk twice: glibc detects it ("double free or corruption") and aborts, with the
    arena lock held.
*/
__attribute__ ((noinline)) void corruptTheHeapOnPurpose()
{
    void* volatile first = std::malloc (2000);
    keep = std::malloc (2000);
    std::free (first);
    std::free (first);
}

/** Overwrites the links of the tcache bins up to 1 KB with garbage, so that the second allocation
    of such a size from the tcache aborts ("unaligned tcache chunk"). Only bins that took both chunks
    are corrupted (a full bin sends them to the arena's bins, where the garbage would be found at
    once).
*/
__attribute__ ((noinline)) void corruptTheTcacheOnPurpose()
{
    // Every chunk is taken before any is freed or corrupted: a malloc between two corruptions could
    // meet the garbage already, depending on what the heap held before.
    constexpr int numSizes = 1024 / 16;
    void* firsts[numSizes];
    void* seconds[numSizes];

    for (int i = 0; i < numSizes; ++i)
    {
        const auto size = (std::size_t) (16 * (i + 1));
        firsts[i] = escape (std::malloc (size));
        seconds[i] = escape (std::malloc (size));
        std::memset (firsts[i], 0, size);
        std::memset (seconds[i], 0, size);
    }

    for (int i = 0; i < numSizes; ++i)
    {
        std::free (escape (firsts[i]));
        std::free (escape (seconds[i]));
    }

    for (int i = 0; i < numSizes; ++i)
    {
        const auto key = wordsOf (escape (seconds[i]))[1];

        // Stored as a link, so that it reads back as the unaligned 0x4141...41 wherever the chunk
        // is: garbage stored plainly read back aligned, and was followed instead of refused, for
        // one address in sixteen.
        if (key != 0 && wordsOf (escape (firsts[i]))[1] == key)
            wordsOf (seconds[i])[0] = protectedLink (seconds[i], 0x4141414141414141); // after free, on purpose

        escape (seconds[i]);
    }
}

volatile int recursionLimit = 1 << 30;

__attribute__ ((noinline)) int overflowTheStackOnPurpose (int depth)
{
    volatile char frame[1024];
    frame[0] = (char) depth;

    if (depth >= recursionLimit)
        return frame[0];

    return overflowTheStackOnPurpose (depth + 1) + frame[0];
}

volatile sig_atomic_t hostAlarms = 0;

void onHostAlarm (int) { hostAlarms = hostAlarms + 1; }

/** A host's own SIGALRM timer, every 2 ms. */
bool startHostAlarmTimer()
{
    struct sigaction action
    {
    };
    action.sa_handler = onHostAlarm;
    action.sa_flags = SA_RESTART;

    if (sigaction (SIGALRM, &action, nullptr) != 0)
        return false;

    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    timer_t timer{};

    if (timer_create (CLOCK_MONOTONIC, &event, &timer) != 0)
        return false;

    const itimerspec every2ms{{0, 2'000'000}, {0, 2'000'000}};
    return timer_settime (timer, 0, &every2ms, nullptr) == 0;
}

bool localeIsC() { return std::strcmp (std::setlocale (LC_ALL, nullptr), "C") == 0; }

/** Maps 8 KB of a file and then shrinks the file under the mapping, as another part of a host may
    shrink a log or a cache file it has mapped: the pages past the new end fault (SIGBUS) when read,
    although the memory map still lists them as readable.
      "file":        a file in the home folder, shrunk to nothing;
      "memfd":       an anonymous memory file, shrunk to nothing;
      "elf-headers": a file that starts with an ELF header whose program headers lie in the second
                     page, shrunk to its first page.
*/
bool mapThenTruncate (const std::string& kind)
{
    constexpr std::size_t size = 8192;
    int fd = -1;

    if (kind != "file" && kind != "memfd" && kind != "elf-headers")
        return false;

    if (kind == "memfd")
    {
        fd = memfd_create ("tvn-shrunk", MFD_CLOEXEC);
    }
    else
    {
        const char* home = std::getenv ("HOME");

        if (home == nullptr || home[0] != '/')
            return false;

        fd = ::open ((std::string (home) + "/shrunk.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }

    if (fd < 0)
        return false;

    static unsigned char contents[size];

    if (kind == "elf-headers")
    {
        Elf64_Ehdr header{};
        std::memcpy (header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_DYN;
        header.e_machine = EM_X86_64;
        header.e_version = EV_CURRENT;
        header.e_phoff = 4096;
        header.e_phentsize = sizeof (Elf64_Phdr);
        header.e_phnum = 4;
        header.e_ehsize = sizeof (Elf64_Ehdr);
        std::memcpy (contents, &header, sizeof (header));
    }

    if (::write (fd, contents, size) != (ssize_t) size)
        return false;

    keep = ::mmap (nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    return keep != MAP_FAILED && ::ftruncate (fd, kind == "elf-headers" ? 4096 : 0) == 0;
}

long addressSpaceKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmSize:", 0) == 0)
            return std::strtol (line.c_str() + 7, nullptr, 10);

    return -1;
}

/** Builds and releases a processor on a new thread, as a host builds plug-ins on worker threads.
    Returns false when the thread had no alternate signal stack left after its processor was gone.
*/
bool buildAProcessorOnAShortLivedThread()
{
    bool keptItsStack = false;

    std::thread (
        [&keptItsStack]
        {
            std::make_unique<TarnvikOrvaneProcessor>().reset();

            stack_t stack{};
            keptItsStack = sigaltstack (nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) == 0
                           && stack.ss_size >= 1024 * 1024;
        })
        .join();

    return keptItsStack;
}

int printAddressSpaceGrowthOfProcessorsOnThreads()
{
    constexpr int numThreads = 200;

    // The first thread of its kind makes what every later one reuses (a malloc arena, a thread
    // stack in the C library's cache).
    if (! buildAProcessorOnAShortLivedThread())
        return 8;

    const auto before = addressSpaceKilobytes();

    for (int i = 0; i < numThreads; ++i)
        if (! buildAProcessorOnAShortLivedThread())
            return 8;

    const auto after = addressSpaceKilobytes();
    std::printf ("threads %d\nbefore %ld\nafter %ld\n", numThreads, before, after);
    return before > 0 && after > 0 ? 0 : 9;
}

int main (int argc, char** argv)
{
    disableCoreDumps();

    if (argc < 2)
        return 2;

    const std::string mode = argv[1];
    bool withProcessor = true;

    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "host-locale") == 0)
            std::setlocale (LC_ALL, "");
        else if (std::strcmp (argv[i], "no-processor") == 0)
            withProcessor = false;
        else
            return 2;
    }

    // The plug-in must not change the host's locale, neither when it is built nor when it reports.
    const bool startedInC = localeIsC();

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<TarnvikOrvaneProcessor> processor;

    if (withProcessor)
        processor = std::make_unique<TarnvikOrvaneProcessor>();
    else
        installCrashHandler();

    const std::string truncatedPrefix = "truncated-", nullWriteSuffix = "-null-write";

    if (mode == "null-write")
        writeThroughNullOnPurpose (nullptr);
    else if (mode.rfind (truncatedPrefix, 0) == 0 && mode.size() > truncatedPrefix.size() + nullWriteSuffix.size()
             && mode.compare (mode.size() - nullWriteSuffix.size(), nullWriteSuffix.size(), nullWriteSuffix) == 0)
    {
        const auto kind =
            mode.substr (truncatedPrefix.size(), mode.size() - truncatedPrefix.size() - nullWriteSuffix.size());

        if (! mapThenTruncate (kind))
            return 7;

        writeThroughNullOnPurpose (nullptr);
    }
    else if (mode == "processors-on-threads")
        return printAddressSpaceGrowthOfProcessorsOnThreads();
    else if (mode == "smashed-frame-pointer")
        tvnWriteThroughNullWithAGarbageFramePointer();
    else if (mode == "abort")
        abortOnPurpose();
    else if (mode == "stripped-null-write")
        tvnStrippedWriteThroughNull (nullptr);
    else if (mode == "debuglink-null-write")
        tvnDebugLinkWriteThroughNull (nullptr);
    else if (mode == "malloc-lock")
    {
        leaveSingleThreadedMode();
        faultInsideMallocOnPurpose();
        return 6;
    }
    else if (mode == "heap-corruption")
    {
        leaveSingleThreadedMode();
        corruptTheHeapOnPurpose();
        return 6;
    }
    else if (mode == "tcache-null-write")
    {
        corruptTheTcacheOnPurpose();
        writeThroughNullOnPurpose (nullptr);
    }
    else if (mode == "stack-overflow")
    {
        // A bounded stack even where the shell's limit is unlimited; the limit is read when the
        // stack grows.
        rlimit limit{};
        getrlimit (RLIMIT_STACK, &limit);
        limit.rlim_cur = 8 * 1024 * 1024;
        setrlimit (RLIMIT_STACK, &limit);
        return overflowTheStackOnPurpose (0);
    }
    else if (mode == "host-alarm")
    {
        if (! startHostAlarmTimer())
            return 7;

        while (hostAlarms < 5)
            ::usleep (1000);

        writeThroughNullOnPurpose (nullptr);
    }
    else if (mode == "keeps-locale")
    {
        if (startedInC && ! localeIsC())
            return 4;

        writeCrashLog (nullptr);

        if (startedInC && ! localeIsC())
            return 5;
    }
    else if (mode == "no-exception")
    {
        // Called directly, twice: each call writes the files, and none leaves an alarm pending in a
        // process that goes on.
        const auto logs = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Tarnvik")
                              .getChildFile ("Orvane")
                              .getChildFile ("Logs");
        writeCrashLog (nullptr);

        if (::alarm (0) != 0)
            return 3;

        logs.deleteRecursively();
        writeCrashLog (nullptr);

        if (::alarm (0) != 0)
            return 3;
    }
    else
        return 2;

    return 0;
}
