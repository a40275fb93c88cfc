/*
 * Helpers for the crash tests that find, read and check the files the crash handler writes.
 * expectCrashReport drives the rest. findCrashFiles pairs the logs folder's .log and .dmp files,
 * and modeOf checks their permissions. crlfLines splits the log, expectLogHead checks its fixed
 * head, and readMinidump parses the dump. Each check records a gtest failure and lets the caller
 * inspect whatever the returned Report holds.
 */
#include "CrashReport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>

namespace CrashReport
{
std::vector<Files> findCrashFiles (const fs::path& logsFolder)
{
    // Keyed by file stem, so the log and dump of one crash share an entry and entries come out in
    // name order. A stem with only one of the two leaves the other path empty.
    std::map<std::string, Files> byName;
    std::error_code ignored;

    for (auto& entry : fs::directory_iterator (logsFolder, ignored))
    {
        const auto extension = entry.path().extension();

        if (extension == ".log")
            byName[entry.path().stem().string()].log = entry.path();
        else if (extension == ".dmp")
            byName[entry.path().stem().string()].dump = entry.path();
    }

    std::vector<Files> files;

    for (auto& [name, pair] : byName)
        files.push_back (pair);

    return files;
}

std::string readFile (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    // Read in binary, so the CR of each CRLF reaches crlfLines unchanged.
    return {std::istreambuf_iterator<char> (file), {}};
}

std::vector<std::string> crlfLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;

    // Only CR followed by LF ends a line: "a\r\nb\r\n" gives {"a", "b"}. A lone CR or LF is kept
    // in the line and fails the test.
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

    // Text after the last CRLF is reported as a failure and is not returned as a line.
    EXPECT_TRUE (line.empty()) << "the log does not end with a line end: " << line;
    return lines;
}

mode_t modeOf (const fs::path& path)
{
    struct stat status
    {
    };

    // lstat looks at a symbolic link itself, so a link never passes as the file it points to. On
    // failure the all-ones mode matches no expected permission.
    if (lstat (path.c_str(), &status) != 0)
        return (mode_t) -1;

    return status.st_mode & 07777;
}

void expectLogHead (const std::vector<std::string>& lines, const std::string& language)
{
    ASSERT_GT (lines.size(), 11u);
    EXPECT_EQ (lines[0], "===== Tarnvik Orvane v1.0.1 - Crash Log =====");

    const char* labels[] = {"Time:           ", "Plugin version: ", "JUCE version:   ", "OS:             ",
                            "CPU:            ", "Memory:         ", "User language:  "};

    for (size_t i = 0; i < std::size (labels); ++i)
    {
        // A value must follow the 16-character label, which also keeps substr(16) and [16] within
        // the line.
        ASSERT_GT (lines[i + 1].size(), 16u) << lines[i + 1];
        EXPECT_EQ (lines[i + 1].substr (0, 16), labels[i]);
        EXPECT_NE (lines[i + 1][16], ' ') << "the value starts in column 17: " << lines[i + 1];
    }

    // A decimal point whatever the locale.
    EXPECT_TRUE (std::regex_match (lines[1].substr (16),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << lines[1];
    EXPECT_EQ (lines[2].substr (16), "1.0.1");
    // rfind from position 16 finds a match starting at 16 or earlier, so a result of 16 means the
    // value starts with "JUCE v8.".
    EXPECT_EQ (lines[3].rfind ("JUCE v8.", 16), 16u);
    EXPECT_EQ (lines[4].substr (16), "Linux");
    EXPECT_TRUE (std::regex_match (lines[5].substr (16), std::regex (R"(.* \(\d+ logical cores\))"))) << lines[5];
    EXPECT_TRUE (std::regex_match (lines[6].substr (16), std::regex (R"(\d+ MB)"))) << lines[6];
    EXPECT_EQ (lines[7].substr (16), language);
    EXPECT_EQ (lines[8], "");
    EXPECT_EQ (lines[9], "===== Stack backtrace =====");
    EXPECT_EQ (lines.back(), "");
}

bool backtraceFinished (const std::vector<std::string>& lines)
{
    return lines.size() > 11 && lines[10].rfind ("[diag] backtrace not ", 0) != 0;
}

Report expectCrashReport (const fs::path& logsFolder, const Expectations& expected)
{
    Report report;
    const auto all = findCrashFiles (logsFolder);

    EXPECT_EQ (all.size(), 1u) << "one crash, one pair of files in " << logsFolder;

    // Each early return leaves the rest of the Report empty, so callers must check dump before
    // using it.
    if (all.empty())
        return report;

    report.files = all.front();
    EXPECT_FALSE (report.files.log.empty()) << "no crash log";
    EXPECT_FALSE (report.files.dump.empty()) << "no minidump";

    if (report.files.log.empty() || report.files.dump.empty())
        return report;

    // The stem has formatStamp's form, such as "crash_2024-03-31_031507", with an optional suffix
    // of one or two digits.
    EXPECT_TRUE (
        std::regex_match (report.files.log.stem().string(), std::regex (R"(crash_\d{4}-\d{2}-\d{2}_\d{6}(_\d{1,2})?)")))
        << report.files.log;

    EXPECT_EQ (modeOf (logsFolder), 0700u) << "the Logs folder is private";
    EXPECT_EQ (modeOf (report.files.log), 0600u) << "the log is private";
    EXPECT_EQ (modeOf (report.files.dump), 0600u) << "the dump (raw stack memory) is private";
    EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (report.files.log)));
    EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (report.files.dump)));

    report.lines = crlfLines (readFile (report.files.log));
    expectLogHead (report.lines, expected.language);

    std::string error;
    report.dump = readMinidump (report.files.dump.string(), error);
    EXPECT_TRUE (report.dump.has_value()) << error;

    if (! report.dump.has_value())
        return report;

    const auto& dump = *report.dump;
    EXPECT_EQ (dump.flags, 0x1041u);
    EXPECT_EQ (dump.processorArchitecture, 9);
    EXPECT_EQ (dump.systemDescription.rfind ("Linux ", 0), 0u);
    EXPECT_GT (dump.modules.size(), 3u);
    EXPECT_EQ (dump.threads.size(), 1u);
    EXPECT_EQ (dump.memoryRanges.size(), 1u);

    if (! dump.threads.empty())
    {
        const auto& thread = dump.threads[0];
        EXPECT_GT (thread.stack.size(), 0u);
        // Together with the next check: the stack pointer lies below the end of the saved stack,
        // and the saved stack starts no more than 64 KB above the stack pointer.
        EXPECT_LE (thread.stackStart, thread.context.rsp + 64 * 1024) << "the stack starts near the stack pointer";
        EXPECT_LT (thread.context.rsp, thread.stackStart + thread.stack.size());
    }

    // A signal of 0 means writeCrashLog was called directly, as in the no-exception case, so the
    // dump must carry no exception record.
    if (expected.signal == 0)
    {
        EXPECT_FALSE (dump.exception.has_value());
    }
    else
    {
        EXPECT_TRUE (dump.exception.has_value());

        if (dump.exception.has_value() && ! dump.threads.empty())
        {
            EXPECT_EQ (dump.exception->code, (std::uint32_t) expected.signal);
            EXPECT_EQ (dump.exception->threadId, dump.threads[0].id);
            EXPECT_NE (dump.exception->context.rip, 0u);
        }
    }

    return report;
}
} // namespace CrashReport
