#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What the backtrace of the crash log needs from the operating system: capturing the current
    stack, finding the plug-in's own module, and a symbol handler that names addresses (with
    displacement, source file and line) and reports where it looks for symbol files. (The dump of
    the process is written before any of this, by an async-signal-safe writer of its own.)

    The backtrace text is built on this interface alone, so each platform only has to answer these
    questions and name the calls it made to answer them: the "[diag]" lines of the crash log quote
    those names, so a reader of a log knows which mechanism produced it.
*/
class DiagnosticsPlatform
{
public:
    virtual ~DiagnosticsPlatform() = default;

    /** The names of the platform calls behind each step, as they appear in the "[diag]" lines. */
    struct CallNames
    {
        juce::String captureStack;
        juce::String initialiseSymbols;
        juce::String searchPath;
        juce::String moduleHandle;
        juce::String modulePath;
        juce::String loadModuleSymbols;
        juce::String moduleInfo;
    };

    struct ModuleSymbolInfo
    {
        /** One of the debug-help symbol types (0 = none ... 8 = virtual). */
        int symType = 0;
        /** What the platform found beside the type, shown after it in brackets when not empty. */
        juce::String symTypeDetail;
        juce::String imageName;
        juce::String loadedImageName;
        juce::String loadedSymbolFileName;
        /** The first 32 bits of the identity that ties the module to its symbol file. */
        std::uint32_t symbolFileSignature = 0;
    };

    virtual CallNames getCallNames() const = 0;

    /** Fills frames with the return addresses of the calling thread, innermost first, starting at
        the caller of the function that calls this, after skipping framesToSkip more frames.
        Returns the number written (0 to maxFrames).
    */
    virtual int captureStack (std::uint64_t* frames, int maxFrames, int framesToSkip) = 0;

    /** The error code of the last failed call of this interface, 0 if none is known. */
    virtual int getLastError() const = 0;

    virtual bool initialiseSymbols() = 0;
    virtual bool getSymbolSearchPath (juce::String& path) = 0;

    /** The base address of the module that holds the crash diagnostics (0 if it cannot be found). */
    virtual std::uint64_t getOwnModuleHandle() = 0;
    virtual juce::String getModulePath (std::uint64_t moduleHandle) = 0;

    /** Returns the base address at which the module's symbols were loaded, 0 on failure. */
    virtual std::uint64_t loadModuleSymbols (const juce::String& modulePath, std::uint64_t moduleHandle) = 0;
    virtual bool getModuleSymbolInfo (std::uint64_t moduleHandle, ModuleSymbolInfo& info) = 0;

    virtual bool symbolFromAddress (std::uint64_t address, juce::String& name, std::uint64_t& displacement) = 0;
    virtual bool sourceLineFromAddress (std::uint64_t address, juce::String& filePath, int& line) = 0;
    virtual void cleanupSymbols() = 0;
};

/** The implementation for the platform this module was built for. */
DiagnosticsPlatform& getDiagnosticsPlatform();

/** Loads what the platform layer needs at crash time (libraries, lazily bound functions, the
    machine's facts for the dump), so that the crash handler does not have to. Safe to call more
    than once.
*/
void prepareDiagnosticsPlatform();
