#include "diagnostics/LinuxMinidumpWriter.h"

#if defined(__linux__) && defined(__x86_64__)

#include <cerrno>
#include <cpuid.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <initializer_list>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
// Stream types and constants of the minidump format.
constexpr std::uint32_t minidumpSignature = 0x504d444d; // "MDMP"
constexpr std::uint32_t minidumpVersion = 0xa793;
constexpr std::uint64_t dumpType = 0x1041; // data segments, indirectly referenced memory, thread info
constexpr std::uint32_t threadListStream = 3;
constexpr std::uint32_t moduleListStream = 4;
constexpr std::uint32_t memoryListStream = 5;
constexpr std::uint32_t exceptionStream = 6;
constexpr std::uint32_t systemInfoStream = 7;
constexpr std::uint16_t architectureAmd64 = 9;
constexpr std::uint32_t platformLinux = 0x8201;            // as minidump tools name Linux
constexpr std::uint32_t codeViewElfSignature = 0x4270454c; // "BpEL": CodeView record with an ELF build id
constexpr std::uint32_t contextAmd64Full = 0x10000f;       // control, integer, segments, floating point

constexpr std::uint32_t headerSize = 32;
constexpr std::uint32_t directoryEntrySize = 12;
constexpr std::uint32_t systemInfoSize = 56;
constexpr std::uint32_t threadSize = 48;
constexpr std::uint32_t contextSize = 1232;
constexpr std::uint32_t exceptionStreamSize = 168;
constexpr std::uint32_t moduleSize = 108;
constexpr std::uint32_t memoryDescriptorSize = 16;

constexpr std::uintptr_t maxStackBytes = 1024 * 1024;
constexpr int maxModules = 1024;
constexpr int maxBuildIdBytes = 32;

struct ModuleRecord
{
    std::uint64_t base;
    std::uint32_t size;
    const char* name;
    unsigned char buildId[maxBuildIdBytes];
    std::uint32_t buildIdSize;
};

// Static, not on the stack: the crashing thread's stack may be nearly exhausted.
ModuleRecord modules[maxModules];
int numModules = 0;
char executablePath[4096];

std::uint32_t align4 (std::uint32_t value) { return (value + 3u) & ~3u; }

class FileWriter
{
public:
    explicit FileWriter (int fileDescriptor)
        : fd (fileDescriptor)
    {
    }

    void bytes (const void* data, std::size_t size)
    {
        auto* source = static_cast<const unsigned char*> (data);

        while (size > 0)
        {
            if (used == sizeof (buffer))
                flush();

            const auto chunk = size < sizeof (buffer) - used ? size : sizeof (buffer) - used;
            std::memcpy (buffer + used, source, chunk);
            used += chunk;
            source += chunk;
            size -= chunk;
            offset += (std::uint32_t) chunk;
        }
    }

    // Large memory ranges go straight from memory to the file.
    void rawMemory (const void* data, std::size_t size)
    {
        flush();
        writeAll (data, size);
        offset += (std::uint32_t) size;
    }

    void u8 (std::uint8_t v) { bytes (&v, 1); }
    void u16 (std::uint16_t v) { bytes (&v, 2); }
    void u32 (std::uint32_t v) { bytes (&v, 4); }
    void u64 (std::uint64_t v) { bytes (&v, 8); }
    void location (std::uint32_t size, std::uint32_t rva) { u32 (size), u32 (rva); }

    void zeros (std::size_t count)
    {
        static const unsigned char nothing[64] = {};

        while (count > 0)
        {
            const auto chunk = count < sizeof (nothing) ? count : sizeof (nothing);
            bytes (nothing, chunk);
            count -= chunk;
        }
    }

    void padTo (std::uint32_t target)
    {
        if (target > offset)
            zeros (target - offset);
    }

    void flush()
    {
        writeAll (buffer, used);
        used = 0;
    }

    std::uint32_t offset = 0;

private:
    void writeAll (const void* data, std::size_t size)
    {
        auto* source = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (fd, source, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                // Keep the layout's offsets right even if some memory could not be read.
                ::lseek (fd, (off_t) size, SEEK_CUR);
                return;
            }

            source += written;
            size -= (std::size_t) written;
        }
    }

    int fd;
    unsigned char buffer[4096];
    std::size_t used = 0;
};

//==============================================================================
// UTF-8 module paths become the format's UTF-16 strings.
template <typename Sink>
void forEachUtf16Unit (const char* text, Sink&& sink)
{
    auto* s = reinterpret_cast<const unsigned char*> (text);

    while (*s != 0)
    {
        std::uint32_t c = *s++;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2
                                : c >= 0xc0   ? 1
                                              : 0;
        c &= extra == 3 ? 0x07u : extra == 2 ? 0x0fu
                              : extra == 1   ? 0x1fu
                                             : 0x7fu;

        for (; extra > 0 && (*s & 0xc0) == 0x80; --extra)
            c = (c << 6) | (*s++ & 0x3fu);

        if (c >= 0x10000)
        {
            c -= 0x10000;
            sink ((std::uint16_t) (0xd800 + (c >> 10)));
            sink ((std::uint16_t) (0xdc00 + (c & 0x3ff)));
        }
        else
        {
            sink ((std::uint16_t) c);
        }
    }
}

std::uint32_t stringSize (const char* text)
{
    std::uint32_t units = 0;
    forEachUtf16Unit (text, [&] (std::uint16_t)
                      { ++units; });
    return 4 + 2 * (units + 1);
}

void writeString (FileWriter& out, const char* text)
{
    out.u32 (stringSize (text) - 6);
    forEachUtf16Unit (text, [&] (std::uint16_t unit)
                      { out.u16 (unit); });
    out.u16 (0);
}

//==============================================================================
int collectModule (dl_phdr_info* info, size_t, void*)
{
    if (numModules >= maxModules)
        return 1;

    std::uint64_t lowest = ~(std::uint64_t) 0, highest = 0;
    auto& module = modules[numModules];
    module.buildIdSize = 0;

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];

        if (header.p_type == PT_LOAD)
        {
            lowest = header.p_vaddr < lowest ? header.p_vaddr : lowest;
            highest = header.p_vaddr + header.p_memsz > highest ? header.p_vaddr + header.p_memsz : highest;
        }
        else if (header.p_type == PT_NOTE && module.buildIdSize == 0)
        {
            auto* note = reinterpret_cast<const unsigned char*> (info->dlpi_addr + header.p_vaddr);
            const auto* end = note + header.p_memsz;

            while (note + sizeof (ElfW (Nhdr)) <= end)
            {
                ElfW (Nhdr) noteHeader;
                std::memcpy (&noteHeader, note, sizeof (noteHeader));
                const auto* name = note + sizeof (noteHeader);
                const auto* desc = name + align4 (noteHeader.n_namesz);

                if (noteHeader.n_type == NT_GNU_BUILD_ID && noteHeader.n_namesz == 4 && std::memcmp (name, "GNU", 4) == 0 && desc + noteHeader.n_descsz <= end)
                {
                    module.buildIdSize = noteHeader.n_descsz < maxBuildIdBytes ? noteHeader.n_descsz : maxBuildIdBytes;
                    std::memcpy (module.buildId, desc, module.buildIdSize);
                    break;
                }

                note = desc + align4 (noteHeader.n_descsz);
            }
        }
    }

    if (highest <= lowest)
        return 0;

    const std::uint64_t page = 4096;
    lowest &= ~(page - 1);
    module.base = info->dlpi_addr + lowest;
    module.size = (std::uint32_t) (((highest - lowest) + page - 1) & ~(page - 1));
    module.name = info->dlpi_name != nullptr ? info->dlpi_name : "";

    // The dynamic loader names the main program with an empty text.
    if (module.name[0] == 0 && numModules == 0)
        module.name = executablePath;

    ++numModules;
    return 0;
}

//==============================================================================
bool findMapping (std::uintptr_t address, std::uintptr_t& start, std::uintptr_t& end)
{
    const int fd = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    char chunk[4096];
    char line[512];
    std::size_t lineLength = 0;
    bool found = false;

    auto parseLine = [&]
    {
        line[lineLength] = 0;
        std::uintptr_t values[2] = {};
        const char* p = line;

        for (int v = 0; v < 2; ++v, ++p)
        {
            for (;; ++p)
            {
                const char c = *p;
                const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                                        : -1;

                if (digit < 0)
                    break;

                values[v] = values[v] * 16 + (std::uintptr_t) digit;
            }
        }

        if (address >= values[0] && address < values[1])
        {
            start = values[0];
            end = values[1];
            found = true;
        }
    };

    for (;;)
    {
        const auto count = ::read (fd, chunk, sizeof (chunk));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        for (ssize_t i = 0; i < count && ! found; ++i)
        {
            if (chunk[i] == '\n')
            {
                parseLine();
                lineLength = 0;
            }
            else if (lineLength < sizeof (line) - 1)
            {
                line[lineLength++] = chunk[i];
            }
        }

        if (found)
            break;
    }

    ::close (fd);
    return found;
}

/** The kernel's record of the registers at the fault, found on the stack above the handler.

    The framework's handler is installed without SA_SIGINFO and is handed only the signal number,
    but on x86-64 the kernel always builds the full signal frame: the return address into the
    signal trampoline (the action's sa_restorer), directly followed by the ucontext. A candidate
    is only accepted if its layout is consistent with a frame that the kernel built.
*/
const ucontext_t* findSignalContext (int signalNumber, std::uintptr_t from, std::uintptr_t to)
{
    struct sigaction action;

    if (signalNumber <= 0 || ::sigaction (signalNumber, nullptr, &action) != 0 || action.sa_restorer == nullptr)
        return nullptr;

    const auto restorer = reinterpret_cast<std::uintptr_t> (action.sa_restorer);

    for (auto slot = (from + 7) & ~(std::uintptr_t) 7; slot + sizeof (std::uintptr_t) + sizeof (ucontext_t) <= to;
         slot += sizeof (std::uintptr_t))
    {
        if (*reinterpret_cast<const std::uintptr_t*> (slot) != restorer)
            continue;

        auto* context = reinterpret_cast<const ucontext_t*> (slot + sizeof (std::uintptr_t));
        const auto fpState = reinterpret_cast<std::uintptr_t> (context->uc_mcontext.fpregs);
        const auto stackPointer = (std::uintptr_t) context->uc_mcontext.gregs[REG_RSP];

        if (context->uc_link == nullptr && fpState > slot && fpState < slot + 65536 && stackPointer > fpState && stackPointer <= to && context->uc_mcontext.gregs[REG_RIP] != 0)
            return context;
    }

    return nullptr;
}

void writeContext (FileWriter& out, const ucontext_t& context)
{
    const auto& r = context.uc_mcontext.gregs;
    const auto* fp = context.uc_mcontext.fpregs;
    const auto segments = (std::uint64_t) r[REG_CSGSFS];

    out.zeros (48); // P1Home .. P6Home
    out.u32 (contextAmd64Full);
    out.u32 (fp != nullptr ? fp->mxcsr : 0);
    out.u16 ((std::uint16_t) segments);         // cs
    out.u16 (0);                                // ds
    out.u16 (0);                                // es
    out.u16 ((std::uint16_t) (segments >> 32)); // fs
    out.u16 ((std::uint16_t) (segments >> 16)); // gs
    out.u16 ((std::uint16_t) (segments >> 48)); // ss
    out.u32 ((std::uint32_t) r[REG_EFL]);
    out.zeros (6 * 8); // debug registers

    for (int reg : {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI, REG_R8, REG_R9, REG_R10,
                    REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP})
        out.u64 ((std::uint64_t) r[reg]);

    // The kernel's floating-point state starts with the FXSAVE image that the format expects.
    if (fp != nullptr)
        out.bytes (fp, 512);
    else
        out.zeros (512);

    out.zeros (26 * 16 + 8 + 5 * 8); // vector registers, vector control, branch records
}

void writeSystemInfo (FileWriter& out, std::uint32_t csdVersionRva, const utsname& system)
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    std::uint32_t vendor[3] = {}, version = 0, features = 0, extended = 0;

    if (__get_cpuid (0, &eax, &ebx, &ecx, &edx))
    {
        vendor[0] = ebx, vendor[1] = edx, vendor[2] = ecx;

        if (__get_cpuid (1, &eax, &ebx, &ecx, &edx))
            version = eax, features = edx;

        if (__get_cpuid (0x80000001, &eax, &ebx, &ecx, &edx))
            extended = edx;
    }

    auto family = (version >> 8) & 0xf;
    auto model = (version >> 4) & 0xf;

    if (family == 0xf)
        family += (version >> 20) & 0xff;

    if (family >= 6)
        model += ((version >> 16) & 0xf) << 4;

    std::uint32_t kernel[3] = {};
    const char* p = system.release;

    for (int part = 0; part < 3 && *p != 0; ++part)
    {
        while (*p >= '0' && *p <= '9')
            kernel[part] = kernel[part] * 10 + (std::uint32_t) (*p++ - '0');

        if (*p != '.')
            break;

        ++p;
    }

    const auto processors = ::sysconf (_SC_NPROCESSORS_ONLN);

    out.u16 (architectureAmd64);
    out.u16 ((std::uint16_t) family);
    out.u16 ((std::uint16_t) ((model << 8) | (version & 0xf)));
    out.u8 ((std::uint8_t) (processors > 0 && processors < 256 ? processors : 255));
    out.u8 (1); // a workstation
    out.u32 (kernel[0]);
    out.u32 (kernel[1]);
    out.u32 (kernel[2]);
    out.u32 (platformLinux);
    out.u32 (csdVersionRva);
    out.u16 (0);
    out.u16 (0);
    out.u32 (vendor[0]);
    out.u32 (vendor[1]);
    out.u32 (vendor[2]);
    out.u32 (version);
    out.u32 (features);
    out.u32 (extended);
}

// "Linux <release> <version> <machine>", the service-pack text of the system information.
void describeSystem (const utsname& system, char* text, std::size_t capacity)
{
    std::size_t length = 0;

    for (const char* part : {"Linux", system.release, system.version, system.machine})
    {
        if (length > 0 && length < capacity - 1)
            text[length++] = ' ';

        for (; *part != 0 && length < capacity - 1; ++part)
            text[length++] = *part;
    }

    text[length] = 0;
}
} // namespace

__attribute__ ((noinline)) bool writeLinuxMinidump (const char* path, int signalNumber)
{
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    static ucontext_t threadContext;
    std::memset (&threadContext, 0, sizeof (threadContext));
    getcontext (&threadContext);

    const auto threadId = (std::uint32_t)::syscall (SYS_gettid);

    // The stack from here up to the top of its mapping (bounded), which holds every caller's frame
    // and, for a crash, the kernel's signal frame.
    const auto stackPointer = (std::uintptr_t) threadContext.uc_mcontext.gregs[REG_RSP] & ~(std::uintptr_t) 15;
    std::uintptr_t mappingStart = 0, mappingEnd = 0;
    std::uintptr_t stackEnd = stackPointer;

    if (findMapping (stackPointer, mappingStart, mappingEnd))
        stackEnd = mappingEnd - stackPointer > maxStackBytes ? stackPointer + maxStackBytes : mappingEnd;

    const ucontext_t* faultContext = findSignalContext (signalNumber, stackPointer, stackEnd);

    const auto pathLength = ::readlink ("/proc/self/exe", executablePath, sizeof (executablePath) - 1);
    executablePath[pathLength > 0 ? pathLength : 0] = 0;
    numModules = 0;
    dl_iterate_phdr (collectModule, nullptr);

    static utsname system;
    static char systemText[4 * sizeof (utsname::release)];
    std::memset (&system, 0, sizeof (system));
    ::uname (&system);
    describeSystem (system, systemText, sizeof (systemText));

    //==============================================================================
    // Layout: every offset is known before the first byte is written.
    const bool hasException = signalNumber != 0;
    const std::uint32_t numStreams = hasException ? 5 : 4;
    std::uint32_t offset = headerSize + numStreams * directoryEntrySize;

    const auto systemInfoRva = offset;
    offset += systemInfoSize;
    const auto csdVersionRva = offset;
    offset = align4 (offset + stringSize (systemText));

    const auto threadListRva = offset;
    offset += 4 + threadSize;
    const auto threadContextRva = offset;
    offset += contextSize;

    const auto exceptionRva = offset;
    const auto exceptionContextRva = offset + exceptionStreamSize;

    if (hasException)
        offset += exceptionStreamSize + (faultContext != nullptr ? contextSize : 0);

    const auto moduleListRva = offset;
    offset += 4 + moduleSize * (std::uint32_t) numModules;
    const auto moduleDataRva = offset;

    for (int i = 0; i < numModules; ++i)
        offset = align4 (offset + stringSize (modules[i].name) + (modules[i].buildIdSize > 0 ? 4 + modules[i].buildIdSize : 0));

    const auto memoryListRva = offset;
    offset += 4 + memoryDescriptorSize;
    const auto stackRva = offset;
    const auto stackSize = (std::uint32_t) (stackEnd - stackPointer);

    //==============================================================================
    FileWriter out (fd);

    out.u32 (minidumpSignature);
    out.u32 (minidumpVersion);
    out.u32 (numStreams);
    out.u32 (headerSize);
    out.u32 (0);
    out.u32 ((std::uint32_t) std::time (nullptr));
    out.u64 (dumpType);

    out.u32 (threadListStream);
    out.location (4 + threadSize, threadListRva);
    out.u32 (moduleListStream);
    out.location (memoryListRva - moduleListRva, moduleListRva);
    out.u32 (memoryListStream);
    out.location (4 + memoryDescriptorSize, memoryListRva);

    if (hasException)
    {
        out.u32 (exceptionStream);
        out.location (exceptionStreamSize, exceptionRva);
    }

    out.u32 (systemInfoStream);
    out.location (systemInfoSize, systemInfoRva);

    writeSystemInfo (out, csdVersionRva, system);
    writeString (out, systemText);
    out.padTo (threadListRva);

    out.u32 (1);
    out.u32 (threadId);
    out.u32 (0); // suspend count
    out.u32 (0); // priority class
    out.u32 (0); // priority
    out.u64 (0); // thread environment block: none on Linux
    out.u64 (stackPointer);
    out.location (stackSize, stackRva);
    out.location (contextSize, threadContextRva);
    writeContext (out, threadContext);

    if (hasException)
    {
        const auto* context = faultContext != nullptr ? faultContext : &threadContext;
        const auto& registers = context->uc_mcontext.gregs;
        // As the common Linux minidump writers do: the signal as the code, and the faulting data
        // address for memory faults, the instruction otherwise.
        const bool memoryFault = signalNumber == SIGSEGV || signalNumber == SIGBUS;
        const auto address = faultContext == nullptr ? 0
                             : memoryFault           ? (std::uint64_t) registers[REG_CR2]
                                                     : (std::uint64_t) registers[REG_RIP];

        out.u32 (threadId);
        out.u32 (0);
        out.u32 ((std::uint32_t) signalNumber);
        out.u32 (0); // flags
        out.u64 (0); // nested record
        out.u64 (address);
        out.u32 (0); // parameters
        out.u32 (0);
        out.zeros (15 * 8);
        out.location (contextSize, faultContext != nullptr ? exceptionContextRva : threadContextRva);

        if (faultContext != nullptr)
            writeContext (out, *faultContext);
    }

    out.u32 ((std::uint32_t) numModules);
    std::uint32_t dataRva = moduleDataRva;

    for (int i = 0; i < numModules; ++i)
    {
        const auto& module = modules[i];
        const auto nameSize = stringSize (module.name);
        const auto codeViewSize = module.buildIdSize > 0 ? 4 + module.buildIdSize : 0;

        out.u64 (module.base);
        out.u32 (module.size);
        out.u32 (0); // checksum
        out.u32 (0); // time stamp
        out.u32 (dataRva);
        out.zeros (13 * 4); // version information: none for ELF files
        out.location (codeViewSize, codeViewSize > 0 ? dataRva + nameSize : 0);
        out.location (0, 0);
        out.u64 (0);
        out.u64 (0);
        dataRva = align4 (dataRva + nameSize + codeViewSize);
    }

    for (int i = 0; i < numModules; ++i)
    {
        writeString (out, modules[i].name);

        if (modules[i].buildIdSize > 0)
        {
            out.u32 (codeViewElfSignature);
            out.bytes (modules[i].buildId, modules[i].buildIdSize);
        }

        out.padTo (align4 (out.offset));
    }

    out.u32 (1);
    out.u64 (stackPointer);
    out.location (stackSize, stackRva);
    out.rawMemory (reinterpret_cast<const void*> (stackPointer), stackSize);

    ::close (fd);
    return true;
}

#elif defined(__linux__)

bool writeLinuxMinidump (const char*, int) { return false; }

#endif
