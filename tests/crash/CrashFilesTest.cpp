/*
 * Runs the crash child in a temporary home for each crash case and checks what the crash handler
 * leaves behind. expectCrashReport checks the pair of files and the log's head. The test then
 * reads the diagnostic lines and the numbered backtrace in the log, and the thread, memory and
 * exception records of the minidump. A separate test blocks the application-data folder and checks
 * that the child still ends by its signal and leaves nothing else in the home.
 */
#include "ChildProcess.h"
#include "CrashReport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using namespace CrashReport;

struct CrashCase
{
    const char* mode;
    int signal; // 0: the handler is called directly with no exception information
    const char* faultingFunction;
};

class CrashFilesTest : public testing::TestWithParam<CrashCase>
{
};

TEST_P (CrashFilesTest, LeavesALogAndADumpInTheApplicationDataFolder)
{
    const auto& param = GetParam();
    TemporaryHome home;
    ASSERT_FALSE (home.path.empty());

    // Only the mode is passed, so the child builds the processor, which installs the handler,
    // before it crashes.
    const auto result = runChild (TVN_CRASH_CHILD, {param.mode}, home.path);

    if (param.signal != 0)
        EXPECT_EQ (result.signal, param.signal) << "once the files are written the crash's signal ends the process";
    else
        EXPECT_EQ (result.exitCode, 0);

    EXPECT_LT (result.seconds, promptEndSeconds);

    // In the no-exception case the child writes the log twice and deletes the Logs folder in
    // between, so exactly one pair of files is still expected.
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {param.signal, "en"});
    ASSERT_TRUE (report.dump.has_value());
    const auto& lines = report.lines;
    ASSERT_GT (lines.size(), 22u);
    const auto* dump = &*report.dump;

    EXPECT_EQ (lines[10], "[diag] dwfl_linux_proc_report: OK (LastError=0)");
    EXPECT_EQ (lines[11], "[diag] debuginfo_path: :.debug:/usr/lib/debug");
    EXPECT_TRUE (std::regex_match (lines[12], std::regex (R"(\[diag\] pluginModule dladdr base: 0x[0-9a-f]+)")))
        << lines[12];
    EXPECT_NE (lines[13].find ("crash_child (len="), std::string::npos) << lines[13];
    EXPECT_TRUE (
        std::regex_match (lines[14], std::regex (R"(\[diag\] dwfl_addrmodule: base=0x[0-9a-f]+  LastError=0)")))
        << lines[14];
    EXPECT_EQ (lines[15], "[diag] dwfl_module_info:");
    EXPECT_EQ (lines[16].rfind ("         SymType:    Sym (", 0), 0u) << lines[16];
    EXPECT_EQ (lines[21], "[diag] -----");

    std::vector<std::string> frames (lines.begin() + 22, lines.end() - 1);
    ASSERT_FALSE (frames.empty());
    // A frame is a two-character right-aligned index, then one of two forms. The first is a symbol
    // with its offset and an optional "  [file:line]" whose file has no slash. The second is a
    // bare address with the lookup's error.
    const std::regex framePattern (
        R"((\s\d|\d\d): (.+ \+ 0x[0-9a-f]+(  \[[^/\]]+:\d+\])?|0x[0-9a-f]+ \(no symbol, LastError=-?\d+\)))");

    for (size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_TRUE (std::regex_match (frames[i], framePattern)) << frames[i];
        EXPECT_EQ (std::stoul (frames[i].substr (0, 2)), i);
    }

    EXPECT_EQ (frames[0].rfind (" 0: writeCrashLog(void*) + 0x", 0), 0u) << "the first frame is the handler's caller";

    const auto frameOf = [&] (const std::string& function)
    {
        for (auto& frame : frames)
            if (frame.find (function) != std::string::npos)
                return frame;

        return std::string();
    };

    // The case's function must appear in some frame with a source line in CrashChild.cpp, so both
    // symbols and line information are resolved for the child's own code.
    const auto faultFrame = frameOf (param.faultingFunction);
    EXPECT_FALSE (faultFrame.empty()) << "no frame names " << param.faultingFunction;
    EXPECT_NE (faultFrame.find ("  [CrashChild.cpp:"), std::string::npos) << faultFrame;
    EXPECT_FALSE (frameOf ("main + 0x").empty());

    // The dump
    EXPECT_EQ (dump->platformId, 0x8201u);

    const auto* ownModule = [&]() -> const Minidump::Module*
    {
        for (auto& module : dump->modules)
            if (module.name.find ("crash_child") != std::string::npos)
                return &module;

        return nullptr;
    }();
    ASSERT_NE (ownModule, nullptr) << "our module is not listed";
    EXPECT_FALSE (ownModule->buildId.empty());
    EXPECT_GT (dump->modules.size(), 3u);

    // One thread and one memory range, and that range must begin where the thread's saved stack
    // begins.
    ASSERT_EQ (dump->threads.size(), 1u);
    const auto& thread = dump->threads[0];
    EXPECT_EQ (thread.context.flags, 0x10000fu);
    EXPECT_NE (dump->moduleContaining (thread.context.rip), nullptr);
    ASSERT_EQ (dump->memoryRanges.size(), 1u);
    EXPECT_EQ (dump->memoryRanges[0].first, thread.stackStart);

    if (param.signal == 0)
    {
        EXPECT_FALSE (dump->exception.has_value());
        return;
    }

    ASSERT_TRUE (dump->exception.has_value());
    EXPECT_EQ (dump->exception->code, (std::uint32_t) param.signal);
    EXPECT_EQ (dump->exception->threadId, thread.id);

    // The registers at the fault, from the signal's context. The thread that built the processor
    // has an alternate signal stack, so the handler ran there: the thread's own stack is saved from
    // the fault's stack pointer up, with the registers at the fault as the thread's.
    const auto& fault = dump->exception->context;
    EXPECT_GE (fault.rsp, thread.stackStart);
    EXPECT_LT (fault.rsp, thread.stackStart + thread.stack.size());
    EXPECT_EQ (fault.rsp, thread.context.rsp);
    EXPECT_EQ (fault.rip, thread.context.rip);

    if (param.signal == SIGSEGV)
    {
        EXPECT_EQ (dump->moduleContaining (fault.rip), ownModule) << "the fault lies in our code";
        EXPECT_EQ (dump->exception->address, 64u) << "the faulting address: the member 64 bytes past null";
    }
}

// Names come from the modes with hyphens removed, since gtest test names take only letters, digits
// and underscores: "null-write" becomes "nullwrite".
INSTANTIATE_TEST_SUITE_P (Crashes, CrashFilesTest,
                          testing::Values (CrashCase{"null-write", SIGSEGV, "writeThroughNullOnPurpose"},
                                           CrashCase{"abort", SIGABRT, "abortOnPurpose"},
                                           CrashCase{"no-exception", 0, "main"}),
                          [] (const auto& info)
                          {
                              std::string name = info.param.mode;
                              name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
                              return name;
                          });

TEST (CrashFilesFailures, AFolderThatCannotBeCreatedLeavesNoFilesAndTheProcessStillEnds)
{
    TemporaryHome home;
    ASSERT_FALSE (home.path.empty());

    // A file where the application-data folder should be: neither the log's folder nor the dump
    // can be created.
    std::ofstream (home.path / ".config") << "not a folder";

    const auto result = runChild (TVN_CRASH_CHILD, {"null-write"}, home.path);

    EXPECT_EQ (result.signal, SIGSEGV) << "the crash's signal ends the process all the same";
    EXPECT_LT (result.seconds, promptEndSeconds);

    std::error_code ignored;
    // Only the .config file may remain in the home. Any folder or file the handler made would
    // raise the count above 1.
    EXPECT_EQ (std::distance (fs::directory_iterator (home.path, ignored), fs::directory_iterator()), 1);
}
} // namespace
