/*
 * Builds the crash log's backtrace text for the calling thread through a DiagnosticsPlatform
 * layer. It captures up to maxFrames return addresses, initialises the symbol handler, and reports
 * the search path, the module handle and path, the symbol load result and the module's symbol info
 * as "[diag]" lines. Then it writes one line per frame: the symbol name and displacement, plus the
 * source file and line where they are found. If capture gives no frames or symbol initialisation
 * fails, JUCE's own backtrace is appended instead, and cleanupSymbols is called only after the
 * full listing.
 */
#include "diagnostics/StackBacktrace.h"

#include "diagnostics/DiagnosticsPlatform.h"

namespace
{
constexpr int maxFrames = 64;

juce::String fileNameOf (const juce::String& path)
{
    // Symbol files from a Windows build carry backslashes even when read elsewhere.
    const auto lastSeparator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    // With no separator both searches give -1, so substring (0) keeps the whole path;
    // "C:\src\a.cpp" gives "a.cpp".
    return path.substring (lastSeparator + 1);
}
} // namespace

juce::String toHexDigits (std::uint64_t value)
{
    // Sixteen hex digits cover 64 bits, plus one for the terminator; digits are written from the
    // end backwards.
    char digits[17];
    int pos = 16;
    digits[pos] = 0;

    // A do-while, so that a value of 0 still writes one digit, "0"; 0x1a writes 'a' at 15, then
    // '1' at 14, giving "1a".
    do
    {
        digits[--pos] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);

    return juce::String (digits + pos);
}

juce::String symbolTypeName (int symType)
{
    static const char* const names[] = {"None",     "Coff", "Cv",  "Pdb (full)", "Export-only",
                                        "Deferred", "Sym",  "Dia", "Virtual"};

    // Negative values and values past the nine names land here rather than indexing out of range.
    if (symType < 0 || symType >= (int) std::size (names))
        return "(unknown)";

    return names[symType];
}

__attribute__ ((noinline)) juce::String buildStackBacktrace (DiagnosticsPlatform& platform, int extraFramesToSkip)
{
    std::uint64_t frames[maxFrames] = {};
    // The skip count is 1 plus extraFramesToSkip, so that with 0 the listing starts in this
    // function's caller, as the header describes.
    const auto numFrames = platform.captureStack (frames, maxFrames, 1 + extraFramesToSkip);
    const auto names = platform.getCallNames();

    if (numFrames <= 0)
        return "[diag] " + names.captureStack + " returned 0 frames\n" + juce::SystemStats::getStackBacktrace();

    juce::String text;
    const auto symbolsReady = platform.initialiseSymbols();
    text << "[diag] " << names.initialiseSymbols << ": " << (symbolsReady ? "OK" : "FAIL")
         << " (LastError=" << platform.getLastError() << ")\n";

    if (! symbolsReady)
        return text + juce::SystemStats::getStackBacktrace();

    juce::String searchPath;

    if (platform.getSymbolSearchPath (searchPath))
        text << "[diag] " << names.searchPath << ": " << searchPath << "\n";
    else
        text << "[diag] " << names.searchPath << ": FAIL\n";

    const auto module = platform.getOwnModuleHandle();
    text << "[diag] " << names.moduleHandle << ": 0x" << toHexDigits (module) << "\n";

    const auto modulePath = platform.getModulePath (module);
    text << "[diag] " << names.modulePath << ": " << modulePath << " (len=" << (int) modulePath.getNumBytesAsUTF8()
         << ")\n";

    const auto symbolBase = platform.loadModuleSymbols (modulePath, module);
    // Read right after loadModuleSymbols, before any later platform call can change the last
    // error.
    const auto loadError = platform.getLastError();
    text << "[diag] " << names.loadModuleSymbols << ": base=0x" << toHexDigits (symbolBase)
         << "  LastError=" << loadError << "\n";

    DiagnosticsPlatform::ModuleSymbolInfo info;

    if (platform.getModuleSymbolInfo (module, info))
    {
        text << "[diag] " << names.moduleInfo << ":\n";
        text << "         SymType:    " << symbolTypeName (info.symType);

        if (info.symTypeDetail.isNotEmpty())
            text << " (" << info.symTypeDetail << ")";

        text << "\n";
        text << "         ImageName:  " << info.imageName << "\n";
        text << "         LoadedImage:" << info.loadedImageName << "\n";
        text << "         LoadedPdbName: " << info.loadedSymbolFileName << "\n";
        text << "         PdbSig70: {" << toHexDigits (info.symbolFileSignature) << "}\n";
    }
    else
    {
        text << "[diag] " << names.moduleInfo << ": FAIL (LastError=" << platform.getLastError() << ")\n";
    }

    text << "[diag] -----\n";

    for (int i = 0; i < numFrames; ++i)
    {
        text << juce::String (i).paddedLeft (' ', 2) << ": ";

        juce::String name;
        std::uint64_t displacement = 0;

        if (platform.symbolFromAddress (frames[i], name, displacement))
        {
            text << name << " + 0x" << toHexDigits (displacement);

            juce::String sourceFile;
            int line = 0;

            if (platform.sourceLineFromAddress (frames[i], sourceFile, line))
                text << "  [" << fileNameOf (sourceFile) << ":" << line << "]";
        }
        else
        {
            // A frame with no symbol still gets its line, with its raw address and the error from
            // the failed lookup.
            text << "0x" << toHexDigits (frames[i]) << " (no symbol, LastError=" << platform.getLastError() << ")";
        }

        text << "\n";
    }

    platform.cleanupSymbols();
    return text;
}

#if defined(__clang__)
#define TVN_NO_SIBLING_CALLS __attribute__ ((noinline, disable_tail_calls))
#else
#define TVN_NO_SIBLING_CALLS __attribute__ ((noinline, optimize ("no-optimize-sibling-calls")))
#endif

// Kept out of line and never a sibling call, so that the caller-relative frame count holds: the
// first frame listed is in the function that asked for the backtrace.
TVN_NO_SIBLING_CALLS juce::String buildStackBacktrace()
{
    auto text = buildStackBacktrace (getDiagnosticsPlatform(), 1);
    // An empty barrier after the call keeps the call from being this function's last act, so it
    // cannot become a tail call that would drop this frame and shift the skip count.
    asm volatile("" ::: "memory");
    return text;
}
