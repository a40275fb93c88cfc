#pragma once

#include "MinidumpReader.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

/** What the crash tests read back from the files a crashed child left behind. */
namespace CrashReport
{
namespace fs = std::filesystem;

/** An upper bound on a crashing child's whole life (start-up, crash, report, end), generous for a
    loaded machine: the handler's own deadlines are 2 s for the log after the dump, and 1 s more
    before its watchdog would end the process with SIGKILL.
*/
constexpr double promptEndSeconds = 6.0;

/** The line the log holds in place of the backtrace when the handler was ended while building it. */
inline const std::string unfinishedBacktraceLine =
    "[diag] backtrace not finished: the crash handler was ended while building it";

/** The start of the line the log holds in place of the backtrace when a fault inside the handler
    ended it; the fault's signal number and ")" follow.
*/
inline const std::string faultedBacktracePrefix =
    "[diag] backtrace not finished: the crash handler faulted while building it (signal ";

inline fs::path logsFolderBelow (const fs::path& base) { return base / "Tarnvik" / "Orvane" / "Logs"; }

inline fs::path logsFolderOfHome (const fs::path& home) { return logsFolderBelow (home / ".config"); }

struct Files
{
    fs::path log, dump;
};

/** The pairs of files in the folder, by base name, in name order; a file without its partner
    shows as a pair with one empty path.
*/
std::vector<Files> findCrashFiles (const fs::path& logsFolder);

std::string readFile (const fs::path& path);

/** Splits on CR LF; fails the test on a line feed without its carriage return or a lone one. */
std::vector<std::string> crlfLines (const std::string& text);

/** The permission bits of the path itself (symbolic links not followed). */
mode_t modeOf (const fs::path& path);

/** Checks lines 1 to 10 of the log (the head that the handler writes before the backtrace). */
void expectLogHead (const std::vector<std::string>& lines, const std::string& language);

/** True when the backtrace section holds frames, false when it holds a "not finished" line. */
bool backtraceFinished (const std::vector<std::string>& lines);

struct Expectations
{
    /** 0: a direct call, the process goes on and exits 0. */
    int signal = 0;
    std::string language = "en";
};

/** Checks everything a crash must leave: exactly one log and one dump of the same name, the folder
    0700 and both files 0600, the log's format up to the backtrace and a complete minidump with the
    signal. Returns the parsed files (empty on failure) for the caller's own checks.
*/
struct Report
{
    Files files;
    std::vector<std::string> lines;
    std::optional<Minidump> dump;
};

Report expectCrashReport (const fs::path& logsFolder, const Expectations& expected);
} // namespace CrashReport
