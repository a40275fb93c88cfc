#include "diagnostics/LinuxMinidumpWriter.h"

#if defined(__linux__) && defined(__x86_64__)

#include "diagnostics/SafeMemoryRead.h"

#include <cerrno>
#include <cpuid.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <initializer_list>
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
// Below a fault's stack pointer: the red zone that a leaf function may use without moving it.
constexpr std::uintptr_t redZoneBytes = 128;
// How far above an address (in a guard gap, say) the stack's mapping may begin.
constexpr std::uintptr_t maxGapBelowStack = 64 * 1024;
constexpr std::uintptr_t pageSize = 4096;
constexpr int maxMappings = 16384;
constexpr std::size_t namePoolBytes = 512 * 1024;
constexpr int maxModules = 2048;
constexpr int maxBuildIdBytes = 32;
// Far more than any linker writes; a module with more program headers is listed by the ones that fit.
constexpr int maxProgramHeaders = 128;
constexpr std::size_t maxNoteBytes = 4096;
constexpr std::uint32_t noName = ~(std::uint32_t) 0;

//==============================================================================
// Everything the writer uses lives here, prepared at install time or filled in the crash: nothing
// on the (possibly nearly exhausted) stack beyond a few words, nothing from the heap. Only one
// thread at a time writes a dump (the crash handler's guard).

/** Facts of the machine, read at install time. */
struct SystemFacts
{
    utsname system;
    char systemText[4 * sizeof (utsname::release)];
    std::uint32_t vendor[3];
    std::uint32_t version, features, extended;
    long processors;
};

SystemFacts facts;
bool factsReady = false;

/** One line of /proc/self/maps. */
struct Mapping
{
    std::uintptr_t start, end;
    std::uint64_t offset, inode, device;
    std::uint32_t nameOffset;
    bool readable, executable;
};

Mapping mappings[maxMappings];
int numMappings = 0;
char namePool[namePoolBytes];
std::size_t namePoolUsed = 0;

struct ModuleRecord
{
    std::uint64_t base;
    std::uint32_t size;
    const char* name;
    unsigned char buildId[maxBuildIdBytes];
    std::uint32_t buildIdSize;
};

ModuleRecord modules[maxModules];
int numModules = 0;

// Every byte of memory the writer does not own is copied here through SafeMemory first.
ElfW (Phdr) programHeaders[maxProgramHeaders];
unsigned char noteBytes[maxNoteBytes];
unsigned char floatingPointState[512];
siginfo_t signalInfoCopy;
ucontext_t faultContextCopy;

unsigned char writeBuffer[64 * 1024];
char readChunk[4096];
char mapsLine[4096 + 256];
ucontext_t handlerContext;

std::uint32_t align4 (std::uint32_t value) { return (value + 3u) & ~3u; }

class FileWriter
{
public:
    FileWriter (int fileDescriptor, unsigned char* bufferToUse, std::size_t bufferSize)
        : fd (fileDescriptor),
          buffer (bufferToUse),
          capacity (bufferSize)
    {
    }

    void bytes (const void* data, std::size_t size)
    {
        auto* source = static_cast<const unsigned char*> (data);

        while (size > 0)
        {
            if (used == capacity)
                flush();

            const auto chunk = size < capacity - used ? size : capacity - used;
            std::memcpy (buffer + used, source, chunk);
            used += chunk;
            source += chunk;
            size -= chunk;
            offset += (std::uint32_t) chunk;
        }
    }

    /** Memory of the process, copied through the buffer by SafeMemory: a page that cannot be read
        is written as zeros, so the rest of the range and the file's layout stay right.
    */
    void memory (std::uintptr_t address, std::size_t size)
    {
        flush();

        while (size > 0)
        {
            auto chunk = size < capacity ? size : capacity;
            const auto copied = SafeMemory::read (buffer, address, chunk);

            if (copied < chunk)
            {
                const auto pageEnd = ((address + copied) / pageSize + 1) * pageSize - address;
                chunk = pageEnd < chunk ? pageEnd : chunk;
                std::memset (buffer + copied, 0, chunk - copied);
            }

            writeAll (buffer, chunk);
            address += chunk;
            size -= chunk;
            offset += (std::uint32_t) chunk;
        }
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
    unsigned char* buffer;
    std::size_t capacity;
    std::size_t used = 0;
};

//==============================================================================
// UTF-8 module paths become the format's UTF-16 strings.
template <typename Sink> void forEachUtf16Unit (const char* text, Sink&& sink)
{
    auto* s = reinterpret_cast<const unsigned char*> (text);

    while (*s != 0)
    {
        std::uint32_t c = *s++;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        c &= extra == 3 ? 0x07u : extra == 2 ? 0x0fu : extra == 1 ? 0x1fu : 0x7fu;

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
    forEachUtf16Unit (text, [&] (std::uint16_t) { ++units; });
    return 4 + 2 * (units + 1);
}

void writeString (FileWriter& out, const char* text)
{
    out.u32 (stringSize (text) - 6);
    forEachUtf16Unit (text, [&] (std::uint16_t unit) { out.u16 (unit); });
    out.u16 (0);
}

//==============================================================================
const char* nameOf (const Mapping& mapping)
{
    return mapping.nameOffset == noName ? "" : namePool + mapping.nameOffset;
}

const char* parseHex (const char* p, std::uint64_t& value)
{
    value = 0;

    for (;; ++p)
    {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;

        if (digit < 0)
            return p;

        value = value * 16 + (std::uint64_t) digit;
    }
}

const char* parseDecimal (const char* p, std::uint64_t& value)
{
    value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (std::uint64_t) (*p - '0');

    return p;
}

/** "start-end perms offset major:minor inode   path" */
void addMapping (const char* line)
{
    if (numMappings >= maxMappings)
        return;

    auto& mapping = mappings[numMappings];
    std::uint64_t start = 0, end = 0, offset = 0, major = 0, minor = 0, inode = 0;
    const char* p = parseHex (line, start);

    if (*p++ != '-')
        return;

    p = parseHex (p, end);

    if (*p++ != ' ' || std::strlen (p) < 5)
        return;

    mapping.readable = p[0] == 'r';
    mapping.executable = p[2] == 'x';
    p += 4;

    if (*p++ != ' ')
        return;

    p = parseHex (p, offset);
    p = parseHex (p + 1, major);
    p = parseHex (p + 1, minor);
    p = parseDecimal (p + 1, inode);

    while (*p == ' ')
        ++p;

    mapping.start = (std::uintptr_t) start;
    mapping.end = (std::uintptr_t) end;
    mapping.offset = offset;
    mapping.inode = inode;
    mapping.device = (major << 32) | minor;
    mapping.nameOffset = noName;

    if (*p != 0)
    {
        // Consecutive mappings of one file share their name.
        if (numMappings > 0 && std::strcmp (nameOf (mappings[numMappings - 1]), p) == 0)
        {
            mapping.nameOffset = mappings[numMappings - 1].nameOffset;
        }
        else
        {
            const auto length = std::strlen (p) + 1;

            if (namePoolUsed + length <= namePoolBytes)
            {
                std::memcpy (namePool + namePoolUsed, p, length);
                mapping.nameOffset = (std::uint32_t) namePoolUsed;
                namePoolUsed += length;
            }
        }
    }

    ++numMappings;
}

/** Reads the process's memory map with system calls only (no loader lock, unlike dl_iterate_phdr). */
void readMemoryMap()
{
    numMappings = 0;
    namePoolUsed = 0;

    const int fd = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return;

    std::size_t lineLength = 0;

    for (;;)
    {
        const auto count = ::read (fd, readChunk, sizeof (readChunk));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        for (ssize_t i = 0; i < count; ++i)
        {
            if (readChunk[i] == '\n')
            {
                mapsLine[lineLength] = 0;
                addMapping (mapsLine);
                lineLength = 0;
            }
            else if (lineLength < sizeof (mapsLine) - 1)
            {
                mapsLine[lineLength++] = readChunk[i];
            }
        }
    }

    ::close (fd);
}

/** The index of the mapping that holds the address, or -1. The kernel lists them in order. */
int mappingAt (std::uintptr_t address)
{
    int low = 0, high = numMappings - 1;

    while (low <= high)
    {
        const int middle = (low + high) / 2;

        if (address < mappings[middle].start)
            high = middle - 1;
        else if (address >= mappings[middle].end)
            low = middle + 1;
        else
            return middle;
    }

    return -1;
}

bool isReadable (std::uintptr_t address, std::size_t size)
{
    for (int i = mappingAt (address); i >= 0 && i < numMappings && mappings[i].readable; ++i)
    {
        if (address + size <= mappings[i].end)
            return true;

        if (i + 1 < numMappings && mappings[i + 1].start != mappings[i].end)
            return false;
    }

    return false;
}

/** The stack memory to save for a thread whose stack pointer is near address: from there up to the
    end of its readable mapping, at most maxStackBytes. An address in a guard page or gap just below
    the stack (an overflow) starts at the stack's lowest readable byte.
*/
bool stackRange (std::uintptr_t address, std::uintptr_t& start, std::uintptr_t& end)
{
    for (int i = 0; i < numMappings; ++i)
    {
        const auto& mapping = mappings[i];

        if (mapping.end <= address || ! mapping.readable)
            continue;

        if (mapping.start > address + maxGapBelowStack)
            return false;

        start = mapping.start > address ? mapping.start : address;
        end = mapping.end - start > maxStackBytes ? start + maxStackBytes : mapping.end;
        return true;
    }

    return false;
}

void readBuildId (ModuleRecord& module, std::uintptr_t notes, std::size_t size)
{
    if (! isReadable (notes, size))
        return;

    const auto* note = noteBytes;
    const auto* end = note + SafeMemory::read (noteBytes, notes, size < maxNoteBytes ? size : maxNoteBytes);

    while (note + sizeof (ElfW (Nhdr)) <= end)
    {
        ElfW (Nhdr) header;
        std::memcpy (&header, note, sizeof (header));
        const auto* name = note + sizeof (header);
        const auto* desc = name + align4 (header.n_namesz);

        if (desc > end || desc + header.n_descsz > end)
            return;

        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp (name, "GNU", 4) == 0)
        {
            module.buildIdSize = header.n_descsz < maxBuildIdBytes ? header.n_descsz : maxBuildIdBytes;
            std::memcpy (module.buildId, desc, module.buildIdSize);
            return;
        }

        note = desc + align4 (header.n_descsz);
    }
}

/** The loaded ELF images, from the memory map: a readable mapping of a file at offset 0 that starts
    with an ELF header and, within the extent its program headers give, has executable code of the
    same file (a file that is only mapped to be read is no module).
*/
void collectModules()
{
    numModules = 0;

    for (int i = 0; i < numMappings && numModules < maxModules; ++i)
    {
        const auto& first = mappings[i];
        const char* name = nameOf (first);
        const bool isVdso = std::strcmp (name, "[vdso]") == 0;

        if (first.offset != 0 || ! first.readable || (name[0] != '/' && ! isVdso)
            || first.end - first.start < sizeof (ElfW (Ehdr)))
            continue;

        // Read by the kernel: a mapping that is listed as readable can still fault (a truncated
        // file, a device, a memfd), and a fault here would cost the whole report.
        ElfW (Ehdr) header;

        if (! SafeMemory::readObject (header, first.start) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
            || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof (ElfW (Phdr)))
            continue;

        const auto headers = first.start + (std::uintptr_t) header.e_phoff;
        const int numHeaders = header.e_phnum < maxProgramHeaders ? header.e_phnum : maxProgramHeaders;
        const auto headerBytes = (std::size_t) numHeaders * sizeof (ElfW (Phdr));

        if (header.e_phoff == 0 || ! isReadable (headers, headerBytes)
            || SafeMemory::read (programHeaders, headers, headerBytes) != headerBytes)
            continue;

        std::uint64_t lowest = ~(std::uint64_t) 0, highest = 0;

        for (int h = 0; h < numHeaders; ++h)
        {
            const auto& program = programHeaders[h];

            if (program.p_type == PT_LOAD)
            {
                lowest = program.p_vaddr < lowest ? program.p_vaddr : lowest;
                highest = program.p_vaddr + program.p_memsz > highest ? program.p_vaddr + program.p_memsz : highest;
            }
        }

        if (highest <= lowest)
            continue;

        lowest &= ~(std::uint64_t) (pageSize - 1);
        const auto bias = first.start - (std::uintptr_t) lowest;
        const auto end = bias + (std::uintptr_t) ((highest + pageSize - 1) & ~(std::uint64_t) (pageSize - 1));
        bool hasCode = false;

        for (int j = i; j < numMappings && mappings[j].start < end && ! hasCode; ++j)
            hasCode = mappings[j].executable && mappings[j].inode == first.inode && mappings[j].device == first.device;

        if (! hasCode)
            continue;

        auto& module = modules[numModules++];
        module.base = first.start;
        module.size = (std::uint32_t) (end - first.start);
        module.name = isVdso ? "linux-vdso.so.1" : name;
        module.buildIdSize = 0;

        for (int h = 0; h < numHeaders && module.buildIdSize == 0; ++h)
        {
            const auto& program = programHeaders[h];

            if (program.p_type == PT_NOTE)
                readBuildId (module, bias + (std::uintptr_t) program.p_vaddr, (std::size_t) program.p_memsz);
        }
    }
}

void writeContext (FileWriter& out, const ucontext_t& context)
{
    const auto& r = context.uc_mcontext.gregs;
    const auto* fp = context.uc_mcontext.fpregs;
    const auto segments = (std::uint64_t) r[REG_CSGSFS];

    out.zeros (48); // P1Home .. P6Home
    out.u32 (contextAmd64Full);
    std::uint32_t mxcsr = 0;

    if (fp != nullptr)
        SafeMemory::readObject (mxcsr, (std::uintptr_t) &fp->mxcsr);

    out.u32 (mxcsr);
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
    if (fp != nullptr
        && SafeMemory::read (floatingPointState, (std::uintptr_t) fp, sizeof (floatingPointState))
               == sizeof (floatingPointState))
        out.bytes (floatingPointState, sizeof (floatingPointState));
    else
        out.zeros (512);

    out.zeros (26 * 16 + 8 + 5 * 8); // vector registers, vector control, branch records
}

void writeSystemInfo (FileWriter& out, std::uint32_t csdVersionRva)
{
    const auto version = facts.version;
    auto family = (version >> 8) & 0xf;
    auto model = (version >> 4) & 0xf;

    if (family == 0xf)
        family += (version >> 20) & 0xff;

    if (family >= 6)
        model += ((version >> 16) & 0xf) << 4;

    std::uint32_t kernel[3] = {};
    const char* p = facts.system.release;

    for (int part = 0; part < 3 && *p != 0; ++part)
    {
        while (*p >= '0' && *p <= '9')
            kernel[part] = kernel[part] * 10 + (std::uint32_t) (*p++ - '0');

        if (*p != '.')
            break;

        ++p;
    }

    out.u16 (architectureAmd64);
    out.u16 ((std::uint16_t) family);
    out.u16 ((std::uint16_t) ((model << 8) | (version & 0xf)));
    out.u8 ((std::uint8_t) (facts.processors > 0 && facts.processors < 256 ? facts.processors : 255));
    out.u8 (1); // a workstation
    out.u32 (kernel[0]);
    out.u32 (kernel[1]);
    out.u32 (kernel[2]);
    out.u32 (platformLinux);
    out.u32 (csdVersionRva);
    out.u16 (0);
    out.u16 (0);
    out.u32 (facts.vendor[0]);
    out.u32 (facts.vendor[1]);
    out.u32 (facts.vendor[2]);
    out.u32 (version);
    out.u32 (facts.features);
    out.u32 (facts.extended);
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

void prepareLinuxMinidump()
{
    if (factsReady)
        return;

    std::memset (&facts, 0, sizeof (facts));
    ::uname (&facts.system);
    describeSystem (facts.system, facts.systemText, sizeof (facts.systemText));

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;

    if (__get_cpuid (0, &eax, &ebx, &ecx, &edx))
    {
        facts.vendor[0] = ebx, facts.vendor[1] = edx, facts.vendor[2] = ecx;

        if (__get_cpuid (1, &eax, &ebx, &ecx, &edx))
            facts.version = eax, facts.features = edx;

        if (__get_cpuid (0x80000001, &eax, &ebx, &ecx, &edx))
            facts.extended = edx;
    }

    facts.processors = ::sysconf (_SC_NPROCESSORS_ONLN);
    factsReady = true;
}

__attribute__ ((noinline)) bool writeLinuxMinidump (int fd, int signalNumber, const siginfo_t* signalInfo,
                                                    const void* signalContext)
{
    if (fd < 0)
        return false;

    std::memset (&handlerContext, 0, sizeof (handlerContext));
    getcontext (&handlerContext);

    const auto threadId = (std::uint32_t)::syscall (SYS_gettid);

    // The signal's information and context lie in the kernel's signal frame, but a caller may hand
    // over anything: they are copied through SafeMemory like every other byte not our own.
    const ucontext_t* faultContext = nullptr;

    if (signalContext != nullptr && SafeMemory::readObject (faultContextCopy, (std::uintptr_t) signalContext))
        faultContext = &faultContextCopy;

    const siginfo_t* const info =
        signalInfo != nullptr && SafeMemory::readObject (signalInfoCopy, (std::uintptr_t) signalInfo) ? &signalInfoCopy
                                                                                                      : nullptr;

    readMemoryMap();
    collectModules();

    // The thread's stack. When the handler runs on the thread's own stack (as the debug help
    // library's dump does on Windows), from the handler's frame up, which holds the kernel's signal
    // frame and every frame of the fault; on an alternate signal stack, from the fault's stack
    // pointer (and its red zone) up, with the registers at the fault as the thread's.
    const auto handlerStack = (std::uintptr_t) handlerContext.uc_mcontext.gregs[REG_RSP] & ~(std::uintptr_t) 15;
    const ucontext_t* threadContext = &handlerContext;
    std::uintptr_t stackStart = handlerStack, stackEnd = handlerStack;

    if (faultContext != nullptr)
    {
        const auto faultStack = (std::uintptr_t) faultContext->uc_mcontext.gregs[REG_RSP];
        const auto from = faultStack > redZoneBytes ? (faultStack - redZoneBytes) & ~(std::uintptr_t) 15 : 0;
        const int handlerMapping = mappingAt (handlerStack);
        const bool sameStack =
            handlerMapping >= 0 && handlerMapping == mappingAt (faultStack) && handlerStack < faultStack;

        if (sameStack)
        {
            stackRange (handlerStack, stackStart, stackEnd);
        }
        else
        {
            threadContext = faultContext;

            if (! stackRange (from, stackStart, stackEnd))
                stackStart = stackEnd = from;
        }
    }
    else
    {
        stackRange (handlerStack, stackStart, stackEnd);
    }

    const char* systemText = factsReady ? facts.systemText : "Linux";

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
    const bool separateFaultContext = faultContext != nullptr && threadContext != faultContext;

    if (hasException)
        offset += exceptionStreamSize + (separateFaultContext ? contextSize : 0);

    const auto moduleListRva = offset;
    offset += 4 + moduleSize * (std::uint32_t) numModules;
    const auto moduleDataRva = offset;

    for (int i = 0; i < numModules; ++i)
        offset = align4 (offset + stringSize (modules[i].name)
                         + (modules[i].buildIdSize > 0 ? 4 + modules[i].buildIdSize : 0));

    const auto memoryListRva = offset;
    offset += 4 + memoryDescriptorSize;
    const auto stackRva = offset;
    const auto stackSize = (std::uint32_t) (stackEnd - stackStart);

    //==============================================================================
    FileWriter out (fd, writeBuffer, sizeof (writeBuffer));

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

    writeSystemInfo (out, csdVersionRva);
    writeString (out, systemText);
    out.padTo (threadListRva);

    out.u32 (1);
    out.u32 (threadId);
    out.u32 (0); // suspend count
    out.u32 (0); // priority class
    out.u32 (0); // priority
    out.u64 (0); // thread environment block: none on Linux
    out.u64 (stackStart);
    out.location (stackSize, stackRva);
    out.location (contextSize, threadContextRva);
    writeContext (out, *threadContext);

    if (hasException)
    {
        // As the common Linux minidump writers do: the signal as the code, its si_code as the
        // flags, and the faulting data address for memory faults, the instruction otherwise.
        const bool memoryFault = signalNumber == SIGSEGV || signalNumber == SIGBUS;
        std::uint64_t address = 0;

        if (memoryFault && info != nullptr)
            address = (std::uint64_t) (std::uintptr_t) info->si_addr;
        else if (faultContext != nullptr)
            address = (std::uint64_t) faultContext->uc_mcontext.gregs[memoryFault ? REG_CR2 : REG_RIP];

        out.u32 (threadId);
        out.u32 (0);
        out.u32 ((std::uint32_t) signalNumber);
        out.u32 (info != nullptr ? (std::uint32_t) info->si_code : 0);
        out.u64 (0); // nested record
        out.u64 (address);
        out.u32 (0); // parameters
        out.u32 (0);
        out.zeros (15 * 8);
        out.location (contextSize, separateFaultContext ? exceptionContextRva : threadContextRva);

        if (separateFaultContext)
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
    out.u64 (stackStart);
    out.location (stackSize, stackRva);
    out.memory (stackStart, stackSize);
    return true;
}

#elif defined(__linux__)

void prepareLinuxMinidump() {}

bool writeLinuxMinidump (int, int, const siginfo_t*, const void*) { return false; }

#endif
