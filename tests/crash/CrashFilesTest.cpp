#include "ChildProcess.h"
#include "MinidumpReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

struct CrashFiles
{
    fs::path log, dump;
};

CrashFiles findCrashFiles (const fs::path& home)
{
    CrashFiles files;
    const auto folder = home / ".config" / "Tarnvik" / "Orvane" / "Logs";
    std::error_code ignored;

    for (auto& entry : fs::directory_iterator (folder, ignored))
    {
        if (entry.path().extension() == ".log")
            files.log = entry.path();
        else if (entry.path().extension() == ".dmp")
            files.dump = entry.path();
    }

    return files;
}

std::string readFile (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (file), {}};
}

/** Splits on CR LF; fails the test on a line feed without its carriage return or a lone one. */
std::vector<std::string> crlfLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            lines.push_back (line);
            line.clear();
            ++i;
        }
        else
        {
            EXPECT_NE (text[i], '\n') << "bare line feed after line " << lines.size() + 1;
            EXPECT_NE (text[i], '\r') << "bare carriage return in line " << lines.size() + 1;
            line += text[i];
        }
    }

    EXPECT_TRUE (line.empty()) << "the log does not end with a line end: " << line;
    return lines;
}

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

    const auto result = runChild (TVN_CRASH_CHILD, {param.mode}, home.path);

    if (param.signal != 0)
        EXPECT_EQ (result.signal, SIGKILL) << "the framework ends the process once the handler returns";
    else
        EXPECT_EQ (result.exitCode, 0);

    const auto files = findCrashFiles (home.path);
    ASSERT_FALSE (files.log.empty()) << "no crash log";
    ASSERT_FALSE (files.dump.empty()) << "no minidump";

    const std::regex namePattern (R"(crash_\d{4}-\d{2}-\d{2}_\d{6})");
    EXPECT_TRUE (std::regex_match (files.log.stem().string(), namePattern)) << files.log;
    EXPECT_EQ (files.log.stem(), files.dump.stem());

    // The log
    const auto lines = crlfLines (readFile (files.log));
    ASSERT_GT (lines.size(), 12u);
    EXPECT_EQ (lines[0], "===== Tarnvik Orvane v1.0.1 - Crash Log =====");

    const char* labels[] = {"Time:           ", "Plugin version: ", "JUCE version:   ", "OS:             ",
                            "CPU:            ", "Memory:         ", "User language:  "};

    for (size_t i = 0; i < std::size (labels); ++i)
    {
        ASSERT_GT (lines[i + 1].size(), 16u) << lines[i + 1];
        EXPECT_EQ (lines[i + 1].substr (0, 16), labels[i]);
        EXPECT_NE (lines[i + 1][16], ' ') << "the value starts in column 17: " << lines[i + 1];
    }

    EXPECT_TRUE (std::regex_match (lines[1].substr (16),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << lines[1];
    EXPECT_EQ (lines[2].substr (16), "1.0.1");
    EXPECT_EQ (lines[3].rfind ("JUCE v8.", 16), 16u);
    EXPECT_EQ (lines[4].substr (16), "Linux");
    EXPECT_TRUE (std::regex_match (lines[5].substr (16), std::regex (R"(.* \(\d+ logical cores\))"))) << lines[5];
    EXPECT_TRUE (std::regex_match (lines[6].substr (16), std::regex (R"(\d+ MB)"))) << lines[6];
    EXPECT_EQ (lines[7].substr (16), "en") << "the C locale names no language";
    EXPECT_EQ (lines[8], "");
    EXPECT_EQ (lines[9], "===== Stack backtrace =====");
    EXPECT_EQ (lines.back(), "");

    EXPECT_EQ (lines[10], "[diag] dwfl_linux_proc_report: OK (LastError=0)");
    EXPECT_EQ (lines[11], "[diag] debuginfo_path: :.debug:/usr/lib/debug");
    EXPECT_TRUE (std::regex_match (lines[12], std::regex (R"(\[diag\] pluginModule dladdr base: 0x[0-9a-f]+)")))
        << lines[12];
    EXPECT_NE (lines[13].find ("crash_child (len="), std::string::npos) << lines[13];
    EXPECT_TRUE (std::regex_match (lines[14], std::regex (R"(\[diag\] dwfl_addrmodule: base=0x[0-9a-f]+  LastError=0)")))
        << lines[14];
    EXPECT_EQ (lines[15], "[diag] dwfl_module_info:");
    EXPECT_EQ (lines[16].rfind ("         SymType:    Sym (", 0), 0u) << lines[16];
    EXPECT_EQ (lines[21], "[diag] -----");

    std::vector<std::string> frames (lines.begin() + 22, lines.end() - 1);
    ASSERT_FALSE (frames.empty());
    const std::regex framePattern (R"((\s\d|\d\d): (.+ \+ 0x[0-9a-f]+(  \[[^/\]]+:\d+\])?|0x[0-9a-f]+ \(no symbol, LastError=-?\d+\)))");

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

    const auto faultFrame = frameOf (param.faultingFunction);
    EXPECT_FALSE (faultFrame.empty()) << "no frame names " << param.faultingFunction;
    EXPECT_NE (faultFrame.find ("  [CrashChild.cpp:"), std::string::npos) << faultFrame;
    EXPECT_FALSE (frameOf ("main + 0x").empty());

    // The dump
    std::string error;
    const auto dump = readMinidump (files.dump.string(), error);
    ASSERT_TRUE (dump.has_value()) << error;

    EXPECT_EQ (dump->flags, 0x1041u);
    EXPECT_EQ (dump->processorArchitecture, 9);
    EXPECT_EQ (dump->platformId, 0x8201u);
    EXPECT_EQ (dump->systemDescription.rfind ("Linux ", 0), 0u);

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

    ASSERT_EQ (dump->threads.size(), 1u);
    const auto& thread = dump->threads[0];
    EXPECT_EQ (thread.context.flags, 0x10000fu);
    EXPECT_GE (thread.context.rsp, thread.stackStart);
    EXPECT_LT (thread.context.rsp, thread.stackStart + thread.stack.size());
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

    // The registers at the fault, recovered from the kernel's signal frame, not the handler's.
    const auto& fault = dump->exception->context;
    EXPECT_GE (fault.rsp, thread.stackStart);
    EXPECT_LT (fault.rsp, thread.stackStart + thread.stack.size());
    EXPECT_GT (fault.rsp, thread.context.rsp);

    if (param.signal == SIGSEGV)
    {
        EXPECT_EQ (dump->moduleContaining (fault.rip), ownModule) << "the fault lies in our code";
        EXPECT_EQ (dump->exception->address, 64u) << "the faulting address: the member 64 bytes past null";
    }
}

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

    EXPECT_EQ (result.signal, SIGKILL) << "the handler returns to the framework, which ends the process";

    std::error_code ignored;
    EXPECT_EQ (std::distance (fs::directory_iterator (home.path, ignored), fs::directory_iterator()), 1);
}
} // namespace
