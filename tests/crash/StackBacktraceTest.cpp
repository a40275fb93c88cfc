/*
 * Checks the text report that buildStackBacktrace produces. FakePlatform answers each
 * symbol-handler call from tables, records how it was called, and sets the error code that the
 * report prints as LastError. The tests compare the output with fixed text: one "[diag]" line per
 * setup step, a "-----" separator, then one indexed line per captured frame. The cases cover a
 * full report, the 64-frame cap with its index padding, an empty capture, a failed initialisation,
 * failures in single steps, symbol-type names and hex digits. The last test runs the real Linux
 * backend on a noinline function in this binary.
 */
#include "diagnostics/DiagnosticsPlatform.h"
#include "diagnostics/StackBacktrace.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
/** A platform layer that answers from tables and records what was asked of it. */
struct FakePlatform : DiagnosticsPlatform
{
    // One table entry, keyed by frame address in symbols; displacement is printed as "+ 0x…" after
    // the name.
    struct Symbol
    {
        juce::String name;
        std::uint64_t displacement = 0;
        juce::String file; // empty: no line information
        int line = 0;
    };

    // The frames that captureStack hands out, cut to the maxFrames it is given.
    std::vector<std::uint64_t> stack;
    // Each flag chooses whether its step succeeds; module and symbolBase are printed in hex, and a
    // symbolBase of 0 also sets error code 2.
    bool initialiseOk = true, searchPathOk = true, moduleInfoOk = true;
    std::uint64_t module = 0x7ffa12340000;
    std::uint64_t symbolBase = 0x7ffa12340000;
    ModuleSymbolInfo moduleInfo;
    std::map<std::uint64_t, Symbol> symbols;
    int errorCode = 0;

    // -1 means captureStack was never called.
    int capturedMax = -1, capturedSkip = -1;
    bool cleanedUp = false;
    // Only initialiseSymbols records here, so an empty list shows the symbol handler was never
    // started.
    std::vector<juce::String> calls;

    // These are the labels of the report lines, e.g. "SymInitialize" heads the first line and
    // "RtlCaptureStackBackTrace" the line for an empty capture.
    CallNames getCallNames() const override
    {
        return {"RtlCaptureStackBackTrace", "SymInitialize",   "SymGetSearchPath",  "pluginModule HMODULE",
                "plugin DLL path",          "SymLoadModuleEx", "SymGetModuleInfo64"};
    }

    int captureStack (std::uint64_t* frames, int maxFrames, int framesToSkip) override
    {
        capturedMax = maxFrames;
        capturedSkip = framesToSkip;
        // With 70 table frames and maxFrames 64, only the first 64 are copied and 64 is returned.
        const auto n = juce::jmin ((int) stack.size(), maxFrames);
        std::copy (stack.begin(), stack.begin() + n, frames);
        return n;
    }

    int getLastError() const override { return errorCode; }

    bool initialiseSymbols() override
    {
        calls.push_back ("initialise");
        errorCode = initialiseOk ? 0 : 87;
        return initialiseOk;
    }

    bool getSymbolSearchPath (juce::String& path) override
    {
        path = ".;C:\\Symbols";
        return searchPathOk;
    }

    std::uint64_t getOwnModuleHandle() override { return module; }
    // The "len=31" in the expected report is the length of this path.
    juce::String getModulePath (std::uint64_t) override { return "C:\\Plug-Ins\\Tarnvik Orvane.vst3"; }

    std::uint64_t loadModuleSymbols (const juce::String&, std::uint64_t) override
    {
        errorCode = symbolBase == 0 ? 2 : 0;
        return symbolBase;
    }

    bool getModuleSymbolInfo (std::uint64_t, ModuleSymbolInfo& info) override
    {
        errorCode = moduleInfoOk ? 0 : 6;
        info = moduleInfo;
        return moduleInfoOk;
    }

    // An address missing from the table sets 126, which the report shows on that frame's "no
    // symbol" line.
    bool symbolFromAddress (std::uint64_t address, juce::String& name, std::uint64_t& displacement) override
    {
        const auto found = symbols.find (address);

        if (found == symbols.end())
        {
            errorCode = 126;
            return false;
        }

        name = found->second.name;
        displacement = found->second.displacement;
        return true;
    }

    bool sourceLineFromAddress (std::uint64_t address, juce::String& file, int& line) override
    {
        // at() throws for an address that is not in the table. Every test therefore also requires
        // that the builder asks for a line only after symbolFromAddress found the address.
        const auto& symbol = symbols.at (address);
        file = symbol.file;
        line = symbol.line;
        // An empty file means no line information; the frame line then ends without "[file:line]".
        return symbol.file.isNotEmpty();
    }

    void cleanupSymbols() override { cleanedUp = true; }
};

// Cuts the final newline before splitting, so the last token is not empty; the check fails the
// test if the report does not end in one.
juce::StringArray linesOf (const juce::String& text)
{
    EXPECT_TRUE (text.endsWith ("\n"));
    juce::StringArray lines;
    lines.addTokens (text.upToLastOccurrenceOf ("\n", false, false), "\n", "");
    return lines;
}

TEST (StackBacktraceText, FullReportInTheDiagnosticFormat)
{
    FakePlatform platform;
    platform.stack = {0x7ffa12341a2b, 0x7ffa12342000, 0x7ffb00000010};
    // The frame lines keep only the file name, both for backslash and for slash paths:
    // "CrashHandler.cpp:87" and "Processor.cpp:7".
    platform.symbols[0x7ffa12341a2b] = {"writeCrashLog", 0x1b, "D:\\build\\src\\diagnostics\\CrashHandler.cpp", 87};
    platform.symbols[0x7ffa12342000] = {"TarnvikOrvaneProcessor::processBlock", 0, "/home/dev/src/plugin/Processor.cpp",
                                        7};
    // symType 3 is printed as "Pdb (full)", and the signature 0x0a1b2c3d as "{a1b2c3d}", without
    // its leading zero.
    platform.moduleInfo = {3,
                           {},
                           "C:\\Plug-Ins\\Tarnvik Orvane.vst3",
                           "C:\\Plug-Ins\\Tarnvik Orvane.vst3",
                           "D:\\build\\Tarnvik Orvane.pdb",
                           0x0a1b2c3d};

    const auto text = buildStackBacktrace (platform);

    EXPECT_EQ (text, "[diag] SymInitialize: OK (LastError=0)\n"
                     "[diag] SymGetSearchPath: .;C:\\Symbols\n"
                     "[diag] pluginModule HMODULE: 0x7ffa12340000\n"
                     "[diag] plugin DLL path: C:\\Plug-Ins\\Tarnvik Orvane.vst3 (len=31)\n"
                     "[diag] SymLoadModuleEx: base=0x7ffa12340000  LastError=0\n"
                     "[diag] SymGetModuleInfo64:\n"
                     "         SymType:    Pdb (full)\n"
                     "         ImageName:  C:\\Plug-Ins\\Tarnvik Orvane.vst3\n"
                     "         LoadedImage:C:\\Plug-Ins\\Tarnvik Orvane.vst3\n"
                     "         LoadedPdbName: D:\\build\\Tarnvik Orvane.pdb\n"
                     "         PdbSig70: {a1b2c3d}\n"
                     "[diag] -----\n"
                     " 0: writeCrashLog + 0x1b  [CrashHandler.cpp:87]\n"
                     " 1: TarnvikOrvaneProcessor::processBlock + 0x0  [Processor.cpp:7]\n"
                     " 2: 0x7ffb00000010 (no symbol, LastError=126)\n");
    EXPECT_EQ (platform.capturedMax, 64);
    // With one frame skipped, frame 0 is the builder's caller.
    EXPECT_EQ (platform.capturedSkip, 1) << "the builder's own frame is skipped";
    // After a successful initialisation the symbol handler is cleaned up again.
    EXPECT_TRUE (platform.cleanedUp);
}

TEST (StackBacktraceText, FrameLinesAlignTheirIndicesAndStopAt64)
{
    FakePlatform platform;

    // 70 frames go beyond the 64 that are captured, and the indices need two digits.
    for (std::uint64_t i = 0; i < 70; ++i)
    {
        platform.stack.push_back (0x1000 + i);
        // Every third frame has no line information.
        platform.symbols[0x1000 + i] = {"f" + juce::String (i), i * 17, i % 3 == 0 ? "" : "a/b/c.cpp", (int) i};
    }

    const auto lines = linesOf (buildStackBacktrace (platform));
    const auto first = lines.indexOf ("[diag] -----") + 1;
    // Exactly the capped 64 frame lines follow the separator.
    ASSERT_EQ (lines.size() - first, 64);

    for (int i = 0; i < 64; ++i)
    {
        auto expected = juce::String (i).paddedLeft (' ', 2) + ": f" + juce::String (i) + " + 0x"
                        + juce::String::toHexString (i * 17);

        if (i % 3 != 0)
            expected << "  [c.cpp:" << i << "]";

        EXPECT_EQ (lines[first + i], expected);
    }

    // Indices are padded on the left to width 2, so " 9: " and "10: " line up.
    EXPECT_EQ (lines[first + 9].substring (0, 4), " 9: ");
    EXPECT_EQ (lines[first + 10].substring (0, 4), "10: ");
}

TEST (StackBacktraceText, WithoutFramesOnlyTheCaptureIsReported)
{
    FakePlatform platform;
    const auto text = buildStackBacktrace (platform);

    // Without frames the builder stops after the capture line.
    EXPECT_TRUE (text.startsWith ("[diag] RtlCaptureStackBackTrace returned 0 frames\n")) << text;
    EXPECT_FALSE (text.contains ("SymInitialize"));
    EXPECT_TRUE (platform.calls.empty()) << "no symbol handler call";
}

TEST (StackBacktraceText, FailedInitialisationFallsBackToTheFrameworksBacktrace)
{
    FakePlatform platform;
    platform.stack = {0x1234};
    platform.initialiseOk = false;

    const auto text = buildStackBacktrace (platform);

    EXPECT_TRUE (text.startsWith ("[diag] SymInitialize: FAIL (LastError=87)\n")) << text;
    // No frame lines follow a failed initialisation, only the framework's text.
    EXPECT_FALSE (text.contains ("[diag] -----"));
    EXPECT_GT (text.length(), juce::String ("[diag] SymInitialize: FAIL (LastError=87)\n").length())
        << "the framework's backtrace follows";
    // cleanupSymbols is not called when initialiseSymbols failed.
    EXPECT_FALSE (platform.cleanedUp);
}

TEST (StackBacktraceText, FailuresShowInTheirOwnLinesAndTheReportGoesOn)
{
    FakePlatform platform;
    platform.stack = {0x42};
    platform.searchPathOk = false;
    platform.moduleInfoOk = false;
    platform.module = 0;
    platform.symbolBase = 0;

    const auto lines = linesOf (buildStackBacktrace (platform));

    EXPECT_EQ (lines[1], "[diag] SymGetSearchPath: FAIL");
    EXPECT_EQ (lines[2], "[diag] pluginModule HMODULE: 0x0");
    EXPECT_EQ (lines[4], "[diag] SymLoadModuleEx: base=0x0  LastError=2");
    EXPECT_EQ (lines[5], "[diag] SymGetModuleInfo64: FAIL (LastError=6)");
    EXPECT_EQ (lines[6], "[diag] -----");
    EXPECT_EQ (lines[7], " 0: 0x42 (no symbol, LastError=126)");
    // The failed module info takes one line instead of the six-line detail block, which leaves 8
    // lines.
    EXPECT_EQ (lines.size(), 8);
}

TEST (StackBacktraceText, SymbolTypesAndDetail)
{
    // Type 9 and -1 both fall outside the known names and read "(unknown)".
    const std::pair<int, const char*> table[] = {
        {0, "None"}, {1, "Coff"}, {2, "Cv"},      {3, "Pdb (full)"}, {4, "Export-only"}, {5, "Deferred"},
        {6, "Sym"},  {7, "Dia"},  {8, "Virtual"}, {9, "(unknown)"},  {-1, "(unknown)"}};

    for (auto [type, name] : table)
        EXPECT_EQ (symbolTypeName (type), name) << type;

    FakePlatform platform;
    platform.stack = {1};
    platform.moduleInfo.symType = 6;
    platform.moduleInfo.symTypeDetail = "12 ELF symbols, no DWARF";
    // A detail text is appended to the type name in parentheses.
    EXPECT_TRUE (buildStackBacktrace (platform).contains ("\n         SymType:    Sym (12 ELF symbols, no DWARF)\n"));
}

TEST (StackBacktraceText, HexDigits)
{
    // Lowercase with no leading zeros; zero still gives one digit.
    EXPECT_EQ (toHexDigits (0), "0");
    EXPECT_EQ (toHexDigits (0xabc), "abc");
    EXPECT_EQ (toHexDigits (0x100000000ull), "100000000");
    EXPECT_EQ (toHexDigits (~0ull), "ffffffffffffffff");
}

//==============================================================================
__attribute__ ((noinline)) juce::String backtraceFromANamedFunction()
{
    // noinline and the empty asm after the call keep this function a frame of its own, and the
    // call is not a tail call, so it shows as frame 0.
    auto text = buildStackBacktrace();
    asm volatile("" ::: "memory");
    return text;
}

TEST (LinuxStackBacktrace, NamesTheCallerWithItsSourceLine)
{
    prepareDiagnosticsPlatform();
    const auto lines = linesOf (backtraceFromANamedFunction());

    ASSERT_GT (lines.size(), 8);
    EXPECT_EQ (lines[0], "[diag] dwfl_linux_proc_report: OK (LastError=0)");
    EXPECT_TRUE (lines[3].contains ("crash_tests (len=")) << lines[3];
    EXPECT_TRUE (lines[5].startsWith ("[diag] dwfl_module_info:")) << lines[5];
    EXPECT_TRUE (lines[6].contains ("DWARF line information")) << lines[6];

    const auto first = lines.indexOf ("[diag] -----") + 1;
    // Frame 0 is this test's helper because the builder skips its own frame.
    EXPECT_TRUE (lines[first].startsWith (" 0: (anonymous namespace)::backtraceFromANamedFunction() + 0x"))
        << lines[first];
    EXPECT_TRUE (lines[first].contains ("  [StackBacktraceTest.cpp:")) << lines[first];
}
} // namespace
