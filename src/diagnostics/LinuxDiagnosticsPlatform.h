#pragma once

#include "diagnostics/DiagnosticsPlatform.h"

#if defined(__linux__)

/** The diagnostics platform on Linux: glibc's backtrace for the stack, dladdr for the plug-in's
    module and for exported symbols, and elfutils' libdw (loaded at run time, when present) for
    symbol tables, source files and lines, read from local files only (never from a debuginfod
    server). The dump is written by writeLinuxMinidump, outside this interface.
*/
class LinuxDiagnosticsPlatform final : public DiagnosticsPlatform
{
public:
    CallNames getCallNames() const override;
    int captureStack (std::uint64_t* frames, int maxFrames, int framesToSkip) override;
    int getLastError() const override { return lastError; }

    bool initialiseSymbols() override;
    bool getSymbolSearchPath (juce::String& path) override;
    std::uint64_t getOwnModuleHandle() override;
    juce::String getModulePath (std::uint64_t moduleHandle) override;
    std::uint64_t loadModuleSymbols (const juce::String& modulePath, std::uint64_t moduleHandle) override;
    bool getModuleSymbolInfo (std::uint64_t moduleHandle, ModuleSymbolInfo& info) override;
    bool symbolFromAddress (std::uint64_t address, juce::String& name, std::uint64_t& displacement) override;
    bool sourceLineFromAddress (std::uint64_t address, juce::String& filePath, int& line) override;
    void cleanupSymbols() override;

    /** For the crash handler, after a fault inside its backtrace: if the fault struck while
        captureStack walked the stack (a frame whose saved registers point at memory that cannot be
        read, as after a stack smash), the walks that follow stop at the last frame that walk could
        read, and this returns true. Async-signal-safe.
    */
    static bool stopStackWalksBeforeTheFault();
    /** Lets stack walks go as deep as they are asked again. */
    static void clearStackWalkLimit();

    /** Loads libdw.so.1 and binds its functions once; harmless when it is missing. */
    static void loadSymbolLibrary();
    static bool isSymbolLibraryLoaded();

    /** The symbol handler's state between initialiseSymbols and cleanupSymbols. */
    struct Session;

private:
    Session* session = nullptr;
    int lastError = 0;
};

#endif
