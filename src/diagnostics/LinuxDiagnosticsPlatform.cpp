/*
 * Implements the Linux diagnostics platform. captureStack records return addresses with glibc's
 * backtrace into a shared frame buffer, which stopStackWalksBeforeTheFault inspects after a fault
 * inside a walk so that later walks can be capped by walkLimit. loadSymbolLibrary binds libdw's
 * functions once. initialiseSymbols then opens a Dwfl session over this process, which the module
 * and address lookups query until cleanupSymbols ends it. Symbol lookups fall back to dladdr when
 * libdw gives no answer, and debug files are searched for only on local disk, through
 * findLocalDebuginfo.
 */
#include "diagnostics/LinuxDiagnosticsPlatform.h"

#if defined(__linux__)

#include "diagnostics/LinuxMinidumpWriter.h"
#include "io/UntrustedFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <unistd.h>

#if __has_include(<elfutils/libdwfl.h>)
#include <elfutils/libdwfl.h>
#define TVN_HAVE_LIBDW_HEADERS 1
#else
// Without the headers, initialiseSymbols and the module calls report ENOSYS, and symbolFromAddress
// relies on dladdr alone.
#define TVN_HAVE_LIBDW_HEADERS 0
#endif

namespace
{
// demangle keeps at most this many characters of a name.
constexpr int maxSymbolNameLength = 511;

#if TVN_HAVE_LIBDW_HEADERS
// libdw is opened at run time rather than linked: a plug-in that fails to load because a debugging
// library is missing would be far worse than a crash log without source lines.
struct LibDw
{
    // The handle is stored only once every pointer below has bound. Each pointer has the exact
    // type of its libdw function, so calls through it are type-checked.
    void* handle = nullptr;
    decltype (&dwfl_begin) begin = nullptr;
    decltype (&dwfl_end) end = nullptr;
    decltype (&dwfl_report_begin) reportBegin = nullptr;
    decltype (&dwfl_report_end) reportEnd = nullptr;
    decltype (&dwfl_linux_proc_report) procReport = nullptr;
    decltype (&dwfl_linux_proc_find_elf) procFindElf = nullptr;
    decltype (&dwfl_addrmodule) addrModule = nullptr;
    decltype (&dwfl_module_info) moduleInfo = nullptr;
    decltype (&dwfl_module_addrinfo) moduleAddrInfo = nullptr;
    decltype (&dwfl_module_getsrc) moduleGetSrc = nullptr;
    decltype (&dwfl_lineinfo) lineInfo = nullptr;
    decltype (&dwfl_module_getsymtab) moduleGetSymtab = nullptr;
    decltype (&dwfl_module_getdwarf) moduleGetDwarf = nullptr;
    decltype (&dwfl_module_build_id) moduleBuildId = nullptr;
    decltype (&dwfl_errno) lastErrorCode = nullptr;
};

// Filled by loadSymbolLibrary before libdwReady is set. Other code reaches it only after checking
// libdwReady, or through a session, and a session can only start after that flag is set.
LibDw libdw;
#endif

// The frames of the last walk, so that what a walk read before it faulted can still be counted. Only
// the crash handler walks, one thread at a time.
void* walkedFrames[160];
// Set only while backtrace runs, so a fault handler can tell that the fault struck during a walk.
volatile sig_atomic_t walking = 0;
// Zero means no cap. Otherwise it is the most frames any later walk asks backtrace for.
volatile sig_atomic_t walkLimit = 0;

std::atomic<bool> libdwReady{false};
// Holds dlopen's errno, or ENOSYS when a function is missing. initialiseSymbols reports it while
// libdwReady is false.
int libdwLoadError = 0;

// Given to libdw as the session's debuginfo_path and reported by getSymbolSearchPath. The
// callbacks take a char**, hence the separate pointer.
char debuginfoPath[] = ":.debug:/usr/lib/debug";
char* debuginfoPathPointer = debuginfoPath;

// Falls back to the raw name when __cxa_demangle fails (non-zero status), as for a plain C symbol.
// The buffer it allocates is freed once the result has been built.
juce::String demangle (const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle (name, nullptr, nullptr, &status);
    auto result = UntrustedFiles::displayString (status == 0 && demangled != nullptr ? demangled : name);
    std::free (demangled);
    return result.substring (0, maxSymbolNameLength);
}

// Context for dl_iterate_phdr. address is the input; the other fields are filled for the first
// module whose loaded segment holds it.
struct ModuleSearch
{
    std::uintptr_t address = 0;
    const char* name = nullptr;
    bool isMainProgram = false;
    bool found = false;
};

// Tests each PT_LOAD segment's run-time range, dlpi_addr + p_vaddr up to p_memsz bytes further.
// Returning 1 stops the iteration at the first match. For example, a base of 0x7f0000000000 and a
// segment at p_vaddr 0x1000 of size 0x2000 match 0x7f0000001000 through 0x7f0000002fff.
int findModuleContaining (dl_phdr_info* info, size_t, void* context)
{
    auto& search = *static_cast<ModuleSearch*> (context);

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        const auto start = info->dlpi_addr + header.p_vaddr;

        if (header.p_type == PT_LOAD && search.address >= start && search.address < start + header.p_memsz)
        {
            search.name = info->dlpi_name;
            search.isMainProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == 0;
            search.found = true;
            return 1;
        }
    }

    return 0;
}
} // namespace

#if TVN_HAVE_LIBDW_HEADERS
namespace
{
// The standard callback of libdw (dwfl_standard_find_debuginfo) asks the debuginfod servers named by
// DEBUGINFOD_URLS over the network when a module's debug file is not on this machine: from inside a
// crash handler, in someone else's process. This one looks only where the standard one looks
// locally, in the folders of debuginfoPath: by build id below /usr/lib/debug/.build-id, and by the
// module's .gnu_debuglink name next to the module, in its .debug folder and below /usr/lib/debug.

std::uint32_t crc32Update (std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t{};

        for (std::uint32_t i = 0; i < 256; ++i)
        {
            auto c = i;

            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

            t[i] = c;
        }

        return t;
    }();

    // The value is inverted on entry and exit. This lets chunked calls that start from 0 give the
    // same result as one call over the whole file, as fileHasCrc needs.
    crc = ~crc;

    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);

    return ~crc;
}

// Reads the whole file in 16 KiB chunks, retrying reads interrupted by a signal; a read error
// counts as no match. The descriptor is rewound because, on a match, it goes to libdw, which must
// read it from the start.
bool fileHasCrc (int fd, std::uint32_t expected)
{
    unsigned char buffer[16384];
    std::uint32_t crc = 0;

    for (;;)
    {
        const auto count = ::read (fd, buffer, sizeof (buffer));

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0)
            return false;

        if (count == 0)
            break;

        crc = crc32Update (crc, buffer, (std::size_t) count);
    }

    return ::lseek (fd, 0, SEEK_SET) == 0 && crc == expected;
}

// On success, the descriptor and a strdup copy of the path go to libdw through the return value
// and debuginfoFileName. Nothing is allocated when open fails.
int openDebugFile (const std::string& path, char** debuginfoFileName)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd >= 0)
        *debuginfoFileName = ::strdup (path.c_str());

    return fd;
}

// For example, "/usr/lib/x.so" gives "/usr/lib", "/x.so" gives "/", and a bare "x.so" or null
// gives ".".
std::string folderOf (const char* path)
{
    const std::string text (path != nullptr ? path : "");
    const auto slash = text.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : text.substr (0, slash == 0 ? 1 : slash);
}

// Tries dwz's shared file first, then the build-id path, then the debuglink name in three folders.
// It returns the first descriptor that opens; debuglink candidates must also match the checksum.
int findLocalDebuginfo (Dwfl_Module* module, void**, const char*, Dwarf_Addr, const char* fileName,
                        const char* debugLink, GElf_Word debugLinkCrc, char** debuginfoFileName)
{
    const std::string globalFolder = "/usr/lib/debug";

    // dwz's shared debug file of a debug file: libdw passes its name as the link, with no checksum.
    if (debugLink != nullptr && debugLinkCrc == 0)
    {
        // An absolute link is opened as given; a relative one is looked for beside the module's
        // file.
        if (debugLink[0] == '/')
            return openDebugFile (debugLink, debuginfoFileName);

        return openDebugFile (folderOf (fileName) + "/" + debugLink, debuginfoFileName);
    }

    const unsigned char* buildId = nullptr;
    GElf_Addr buildIdAddress = 0;
    const int buildIdSize = libdw.moduleBuildId (module, &buildId, &buildIdAddress);

    // The first byte names a folder and the rest names the file, so bytes ab cd ef give
    // /usr/lib/debug/.build-id/ab/cdef.debug. An id of one byte or less is skipped.
    if (buildIdSize > 1 && buildId != nullptr)
    {
        static const char digits[] = "0123456789abcdef";
        std::string path = globalFolder + "/.build-id/";

        for (int i = 0; i < buildIdSize; ++i)
        {
            path += digits[buildId[i] >> 4];
            path += digits[buildId[i] & 0xf];

            if (i == 0)
                path += '/';
        }

        const int fd = openDebugFile (path + ".debug", debuginfoFileName);

        if (fd >= 0)
            return fd;
    }

    // A link containing a slash, or a module without a file name, is not searched for by name.
    if (debugLink == nullptr || fileName == nullptr || std::strchr (debugLink, '/') != nullptr)
        return -1;

    const auto folder = folderOf (fileName);

    // For /opt/x/lib.so linked to lib.so.debug, the candidates are /opt/x/lib.so.debug,
    // /opt/x/.debug/lib.so.debug and /usr/lib/debug/opt/x/lib.so.debug. For a module in /, the
    // last is /usr/lib/debug/lib.so.debug.
    for (const auto& candidate : {folder + "/" + debugLink, folder + "/.debug/" + debugLink,
                                  globalFolder + (folder == "/" ? std::string() : folder) + "/" + debugLink})
    {
        // Keeps a module whose link names its own file from being taken as its own debug file.
        if (candidate == fileName)
            continue;

        const int fd = ::open (candidate.c_str(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            continue;

        // A candidate whose CRC-32 differs from the link's checksum is closed, and the search
        // moves on.
        if (fileHasCrc (fd, debugLinkCrc))
        {
            *debuginfoFileName = ::strdup (candidate.c_str());
            return fd;
        }

        ::close (fd);
    }

    return -1;
}
} // namespace
#endif

#if TVN_HAVE_LIBDW_HEADERS
// libdw keeps a pointer to callbacks, so they must outlive dwfl. One static instance, reached
// through theSession, is reused by every initialiseSymbols.
struct LinuxDiagnosticsPlatform::Session
{
    Dwfl_Callbacks callbacks{};
    Dwfl* dwfl = nullptr;

    Dwfl_Module* moduleAt (std::uint64_t address) const
    {
        return dwfl != nullptr ? libdw.addrModule (dwfl, (Dwarf_Addr) address) : nullptr;
    }
};

namespace
{
LinuxDiagnosticsPlatform::Session* theSession()
{
    // loadSymbolLibrary calls this, so the first construction happens at load time rather than
    // during initialiseSymbols.
    static LinuxDiagnosticsPlatform::Session session;
    return &session;
}
} // namespace
#else
struct LinuxDiagnosticsPlatform::Session
{
};
#endif

void LinuxDiagnosticsPlatform::loadSymbolLibrary()
{
#if TVN_HAVE_LIBDW_HEADERS
    // Once bound, later calls return at once; a failed load is tried again on the next call.
    if (libdwReady.load())
        return;

    // Cleared so that a dlopen failure which sets no errno records 0 rather than a stale code.
    errno = 0;
    auto* handle = dlopen ("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    libdwLoadError = errno;

    if (handle == nullptr)
        return;

    bool allFound = true;
    auto bind = [&] (auto& function, const char* name)
    {
        function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
        allFound = allFound && function != nullptr;
    };

    bind (libdw.begin, "dwfl_begin");
    bind (libdw.end, "dwfl_end");
    bind (libdw.reportBegin, "dwfl_report_begin");
    bind (libdw.reportEnd, "dwfl_report_end");
    bind (libdw.procReport, "dwfl_linux_proc_report");
    bind (libdw.procFindElf, "dwfl_linux_proc_find_elf");
    bind (libdw.addrModule, "dwfl_addrmodule");
    bind (libdw.moduleInfo, "dwfl_module_info");
    bind (libdw.moduleAddrInfo, "dwfl_module_addrinfo");
    bind (libdw.moduleGetSrc, "dwfl_module_getsrc");
    bind (libdw.lineInfo, "dwfl_lineinfo");
    bind (libdw.moduleGetSymtab, "dwfl_module_getsymtab");
    bind (libdw.moduleGetDwarf, "dwfl_module_getdwarf");
    bind (libdw.moduleBuildId, "dwfl_module_build_id");
    bind (libdw.lastErrorCode, "dwfl_errno");

    // A library lacking any function is closed and treated as absent, so libdwReady never stands
    // for a partly bound set.
    if (! allFound)
    {
        libdwLoadError = ENOSYS;
        dlclose (handle);
        return;
    }

    libdw.handle = handle;
    theSession();
    // Stored last, after every pointer and the handle are in place.
    libdwReady.store (true);
#endif
}

bool LinuxDiagnosticsPlatform::isSymbolLibraryLoaded() { return libdwReady.load(); }

DiagnosticsPlatform::CallNames LinuxDiagnosticsPlatform::getCallNames() const
{
    CallNames names;
    names.captureStack = "backtrace";
    // While libdw is not loaded, initialiseSymbols fails with dlopen's errno, so that step is
    // named here.
    names.initialiseSymbols = libdwReady.load() ? "dwfl_linux_proc_report" : "dlopen libdw.so.1";
    names.searchPath = "debuginfo_path";
    names.moduleHandle = "pluginModule dladdr base";
    names.modulePath = "plugin module path";
    names.loadModuleSymbols = "dwfl_addrmodule";
    names.moduleInfo = "dwfl_module_info";
    return names;
}

// noinline keeps this function a frame of its own, so its return address is the first one
// backtrace records and skip can drop it.
__attribute__ ((noinline)) int LinuxDiagnosticsPlatform::captureStack (std::uint64_t* frames, int maxFrames,
                                                                       int framesToSkip)
{
    // The first address is the return into this function itself.
    const int skip = 1 + juce::jmax (0, framesToSkip);
    // Skipped frames are requested too, within the 160 slots. For example, maxFrames 20 with
    // framesToSkip 2 asks for 23.
    int wanted = juce::jmin ((int) std::size (walkedFrames), maxFrames + skip);

    if (walkLimit > 0)
        wanted = juce::jmin (wanted, (int) walkLimit);

    // Cleared first so that stopStackWalksBeforeTheFault can count the stored frames up to the
    // first null.
    std::fill (std::begin (walkedFrames), std::end (walkedFrames), nullptr);
    walking = 1;
    const int captured = backtrace (walkedFrames, wanted);
    walking = 0;
    int count = 0;

    // With 23 frames captured and skip 3, this copies frames 3 through 22.
    for (int i = skip; i < captured && count < maxFrames; ++i)
        frames[count++] = (std::uint64_t) (std::uintptr_t) walkedFrames[i];

    lastError = 0;
    return count;
}

// Returns false when no walk was running. Otherwise it caps later walks at the number of frames
// the interrupted walk stored; a count of 0 returns false and leaves walks uncapped.
bool LinuxDiagnosticsPlatform::stopStackWalksBeforeTheFault()
{
    if (walking == 0)
        return false;

    walking = 0;

    // The walk stores a frame before it reads where the next one is; a walk that is asked for no
    // more frames than that stops before the read that faulted.
    int read = 0;

    while (read < (int) std::size (walkedFrames) && walkedFrames[read] != nullptr)
        ++read;

    walkLimit = read;
    return read > 0;
}

void LinuxDiagnosticsPlatform::clearStackWalkLimit() { walkLimit = 0; }

// libdw finds this process's ELF files through its proc callback and debug files through
// findLocalDebuginfo, then reports every module mapped into getpid(). On failure the Dwfl is
// ended, and session keeps pointing at the static object with a null dwfl, so lookups find no
// module.
bool LinuxDiagnosticsPlatform::initialiseSymbols()
{
#if TVN_HAVE_LIBDW_HEADERS
    if (! libdwReady.load())
    {
        lastError = libdwLoadError;
        return false;
    }

    session = theSession();
    session->callbacks.find_elf = libdw.procFindElf;
    session->callbacks.find_debuginfo = findLocalDebuginfo;
    session->callbacks.debuginfo_path = &debuginfoPathPointer;
    session->dwfl = libdw.begin (&session->callbacks);

    if (session->dwfl == nullptr)
    {
        lastError = libdw.lastErrorCode();
        return false;
    }

    libdw.reportBegin (session->dwfl);
    const auto reportResult = libdw.procReport (session->dwfl, getpid());
    const auto endResult = libdw.reportEnd (session->dwfl, nullptr, nullptr);

    if (reportResult != 0 || endResult != 0)
    {
        // A positive report result is used as the error code itself; otherwise libdw's own error
        // code is read.
        lastError = reportResult > 0 ? reportResult : libdw.lastErrorCode();
        libdw.end (session->dwfl);
        session->dwfl = nullptr;
        return false;
    }

    lastError = 0;
    return true;
#else
    lastError = ENOSYS;
    return false;
#endif
}

bool LinuxDiagnosticsPlatform::getSymbolSearchPath (juce::String& path)
{
    path = debuginfoPath;
    return true;
}

// The start of the module holding getDiagnosticsPlatform, the one this code is linked into; 0 when
// dladdr fails.
std::uint64_t LinuxDiagnosticsPlatform::getOwnModuleHandle()
{
    Dl_info info{};

    if (dladdr (reinterpret_cast<void*> (&getDiagnosticsPlatform), &info) == 0)
        return 0;

    return (std::uint64_t) (std::uintptr_t) info.dli_fbase;
}

juce::String LinuxDiagnosticsPlatform::getModulePath (std::uint64_t moduleHandle)
{
    ModuleSearch search;
    search.address = (std::uintptr_t) moduleHandle;
    dl_iterate_phdr (findModuleContaining, &search);

    if (! search.found)
        return {};

    // readlink writes no terminator; the zeroed buffer and the size minus one supply it.
    if (search.isMainProgram)
    {
        char path[4096] = {};
        const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return length > 0 ? UntrustedFiles::displayString (path) : juce::String();
    }

    return UntrustedFiles::displayString (search.name);
}

std::uint64_t LinuxDiagnosticsPlatform::loadModuleSymbols (const juce::String&, std::uint64_t moduleHandle)
{
#if TVN_HAVE_LIBDW_HEADERS
    // The handle is any address inside the module. The result is libdw's start address for it, and
    // lastError tells whether its symbol table could be read.
    auto* module = session != nullptr ? session->moduleAt (moduleHandle) : nullptr;

    if (module == nullptr)
    {
        lastError = libdwReady.load() ? libdw.lastErrorCode() : 0;
        return 0;
    }

    Dwarf_Addr start = 0;
    libdw.moduleInfo (module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    lastError = libdw.moduleGetSymtab (module) < 0 ? libdw.lastErrorCode() : 0;
    return (std::uint64_t) start;
#else
    lastError = ENOSYS;
    return 0;
#endif
}

bool LinuxDiagnosticsPlatform::getModuleSymbolInfo (std::uint64_t moduleHandle, ModuleSymbolInfo& info)
{
#if TVN_HAVE_LIBDW_HEADERS
    auto* module = session != nullptr ? session->moduleAt (moduleHandle) : nullptr;

    if (module == nullptr)
    {
        lastError = libdwReady.load() ? libdw.lastErrorCode() : 0;
        return false;
    }

    Dwarf_Addr bias = 0;
    const bool hasDwarf = libdw.moduleGetDwarf (module, &bias) != nullptr;
    const int numSymbols = libdw.moduleGetSymtab (module);

    const char* mainFile = nullptr;
    const char* debugFile = nullptr;
    const char* name = libdw.moduleInfo (module, nullptr, nullptr, nullptr, nullptr, nullptr, &mainFile, &debugFile);

    info.symType = numSymbols > 0 ? 6 : 0;
    info.symTypeDetail = juce::String (juce::jmax (0, numSymbols)) + " ELF symbols, "
                         + (hasDwarf ? "DWARF line information" : "no DWARF");
    info.imageName = UntrustedFiles::displayString (name);
    info.loadedImageName = UntrustedFiles::displayString (mainFile);
    info.loadedSymbolFileName = UntrustedFiles::displayString (debugFile);

    const unsigned char* buildId = nullptr;
    GElf_Addr buildIdAddress = 0;

    // Packs the first four build-id bytes big-endian, so 12 34 56 78 give 0x12345678. A shorter id
    // leaves the field unchanged.
    if (libdw.moduleBuildId (module, &buildId, &buildIdAddress) >= 4 && buildId != nullptr)
        info.symbolFileSignature = ((std::uint32_t) buildId[0] << 24) | ((std::uint32_t) buildId[1] << 16)
                                   | ((std::uint32_t) buildId[2] << 8) | (std::uint32_t) buildId[3];

    lastError = 0;
    return true;
#else
    lastError = ENOSYS;
    return false;
#endif
}

bool LinuxDiagnosticsPlatform::symbolFromAddress (std::uint64_t address, juce::String& name,
                                                  std::uint64_t& displacement)
{
    // A return address can lie just past the end of its function (a call to a function that does
    // not return), so the function is looked up one byte before it.
    const auto lookup = address > 0 ? address - 1 : address;

#if TVN_HAVE_LIBDW_HEADERS
    // libdw's symbol tables are tried first. The offset found at lookup is moved back to the
    // original address, so return address 0x1005 in a function at 0x1000 gives displacement 5.
    if (auto* module = session != nullptr ? session->moduleAt (lookup) : nullptr)
    {
        GElf_Off offset = 0;
        GElf_Sym symbol{};

        if (auto* symbolName =
                libdw.moduleAddrInfo (module, (GElf_Addr) lookup, &offset, &symbol, nullptr, nullptr, nullptr))
        {
            name = demangle (symbolName);
            displacement = (std::uint64_t) offset + (address - lookup);
            lastError = 0;
            return true;
        }
    }
#endif

    // dladdr names only symbols in the dynamic table. Its displacement is measured from the
    // original address.
    Dl_info info{};

    if (dladdr (reinterpret_cast<void*> ((std::uintptr_t) lookup), &info) != 0 && info.dli_sname != nullptr
        && info.dli_saddr != nullptr)
    {
        name = demangle (info.dli_sname);
        displacement = address - (std::uint64_t) (std::uintptr_t) info.dli_saddr;
        lastError = 0;
        return true;
    }

#if TVN_HAVE_LIBDW_HEADERS
    lastError = libdwReady.load() ? libdw.lastErrorCode() : 0;
#else
    lastError = 0;
#endif
    return false;
}

bool LinuxDiagnosticsPlatform::sourceLineFromAddress (std::uint64_t address, juce::String& filePath, int& line)
{
#if TVN_HAVE_LIBDW_HEADERS
    // As in symbolFromAddress, the line looked up is the one holding the byte before the return
    // address.
    const auto lookup = address > 0 ? address - 1 : address;
    auto* module = session != nullptr ? session->moduleAt (lookup) : nullptr;

    if (module == nullptr)
        return false;

    auto* sourceLine = libdw.moduleGetSrc (module, (Dwarf_Addr) lookup);

    if (sourceLine == nullptr)
        return false;

    int lineNumber = 0;
    const char* file = libdw.lineInfo (sourceLine, nullptr, &lineNumber, nullptr, nullptr, nullptr);

    if (file == nullptr)
        return false;

    filePath = UntrustedFiles::displayString (file);
    line = lineNumber;
    return true;
#else
    return false;
#endif
}

// Ends the Dwfl but keeps the static Session; a later initialiseSymbols starts a new Dwfl in it.
void LinuxDiagnosticsPlatform::cleanupSymbols()
{
#if TVN_HAVE_LIBDW_HEADERS
    if (session != nullptr && session->dwfl != nullptr)
    {
        libdw.end (session->dwfl);
        session->dwfl = nullptr;
    }
#endif
    session = nullptr;
}

// One platform per process, constructed on the first call. prepareDiagnosticsPlatform calls this
// early so that the crash handler does not construct it.
DiagnosticsPlatform& getDiagnosticsPlatform()
{
    static LinuxDiagnosticsPlatform platform;
    return platform;
}

void prepareDiagnosticsPlatform()
{
    LinuxDiagnosticsPlatform::loadSymbolLibrary();
    getDiagnosticsPlatform();
    prepareLinuxMinidump();

    // glibc loads the unwinder on the first backtrace; doing that now keeps dlopen out of the
    // crash handler.
    void* frames[4];
    backtrace (frames, 4);
}

#endif
