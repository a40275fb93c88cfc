// Crashes where a report matters most: inside malloc, after heap corruption, out of stack, with a
// debuginfod server configured, in a German locale, under a host's own SIGALRM timer, with odd
// umasks and without a home folder. Each runs the crash child in its own process, with its own
// home (or none) and core dumps off, and checks the files, their modes and how long it took.
#include "ChildProcess.h"
#include "CrashReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <iostream>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace CrashReport;

ChildOptions optionsWithHome (const TemporaryHome& home)
{
    ChildOptions options;
    options.home = home.path.string();
    return options;
}

/** After its report the child ends by the signal that crashed it, as it would without the handler
    (not by the handler's watchdog, SIGKILL), and soon.
*/
void expectPromptEndBy (const ChildResult& result, int signal)
{
    EXPECT_TRUE (result.started);
    EXPECT_FALSE (result.timedOut) << "the child hung";
    EXPECT_EQ (result.signal, signal) << "exit code " << result.exitCode << ", signal " << result.signal;
    EXPECT_LT (result.seconds, promptEndSeconds) << "the crash took too long to report";
}

const Minidump::Module* moduleNamed (const Minidump& dump, const std::string& name)
{
    for (auto& module : dump.modules)
        if (module.name.find (name) != std::string::npos)
            return &module;

    return nullptr;
}

//==============================================================================
TEST (HardCrashes, AFaultInsideMallocWithTheArenaLockHeldLeavesADumpAndEndsPromptly)
{
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"malloc-lock"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    ASSERT_TRUE (report.dump.has_value());
    ASSERT_TRUE (report.dump->exception.has_value());

    // The fault lies in the C library's allocator, where the arena lock is held.
    const auto* libc = moduleNamed (*report.dump, "libc.so");
    ASSERT_NE (libc, nullptr);
    EXPECT_EQ (report.dump->moduleContaining (report.dump->exception->context.rip), libc);

    // The backtrace needs malloc, whose lock the crashed thread holds: its deadline ends it, the log
    // says that it is missing, and the process still ends by its own signal.
    EXPECT_FALSE (backtraceFinished (report.lines));
    EXPECT_EQ (report.lines[10], unfinishedBacktraceLine);
    EXPECT_EQ (report.lines.size(), 12u);
}

TEST (HardCrashes, HeapCorruptionThatGlibcDetectsLeavesADumpAndEndsPromptly)
{
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"heap-corruption"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGABRT);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGABRT});
    ASSERT_TRUE (report.dump.has_value());
    ASSERT_TRUE (report.dump->exception.has_value());
    EXPECT_EQ (report.dump->moduleContaining (report.dump->exception->context.rip),
               moduleNamed (*report.dump, "libc.so"));
    EXPECT_EQ (report.lines[10], unfinishedBacktraceLine) << "the arena lock is held";
}

TEST (HardCrashes, ACorruptedTcacheThenANullWriteLeavesADump)
{
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"tcache-null-write"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    ASSERT_TRUE (report.dump.has_value());
    ASSERT_TRUE (report.dump->exception.has_value());
    EXPECT_EQ (report.dump->exception->address, 64u);
    EXPECT_EQ (report.dump->moduleContaining (report.dump->exception->context.rip),
               moduleNamed (*report.dump, "crash_child"));

    // The backtrace's allocations meet the garbage and abort inside the handler: the step's guard
    // gives up the backtrace at once and says why, with the dump and the log's head in place.
    EXPECT_EQ (report.lines[10], faultedBacktracePrefix + std::to_string (SIGABRT) + ")");
    EXPECT_EQ (report.lines.size(), 12u);
    EXPECT_LT (result.seconds, 1.5);
}

TEST (HardCrashes, AStackWalkThatFaultsKeepsTheFramesItCouldRead)
{
    // The faulting function's unwind information finds its caller through a garbage frame pointer,
    // as after a stack smash: walking past it faults inside the handler.
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"smashed-frame-pointer"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    ASSERT_TRUE (report.dump.has_value());
    ASSERT_TRUE (report.dump->exception.has_value());
    EXPECT_EQ (report.dump->exception->address, 64u);

    // The walk runs again and stops at the last frame it could read, and the log says so.
    ASSERT_TRUE (backtraceFinished (report.lines));
    const auto text = readFile (report.files.log);
    EXPECT_NE (text.find (": tvnWriteThroughNullWithAGarbageFramePointer + 0x"), std::string::npos) << text;
    EXPECT_EQ (text.find (": main + 0x"), std::string::npos) << "a frame past the one that could not be read";
    EXPECT_EQ (report.lines[report.lines.size() - 2],
               "[diag] stack walk stopped early: the frame after the last one listed could not be read (signal "
                   + std::to_string (SIGSEGV) + ")");
}

//==============================================================================
/** A file (or memory file) shrunk under its mapping: the memory map lists the mapping as readable,
    but reading its pages past the file's new end faults.
*/
class MappingsThatFaultWhenRead : public testing::TestWithParam<std::string>
{
};

TEST_P (MappingsThatFaultWhenRead, StillLeaveACompleteReport)
{
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"truncated-" + GetParam() + "-null-write"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    ASSERT_TRUE (report.dump.has_value());
    ASSERT_TRUE (report.dump->exception.has_value());
    EXPECT_EQ (report.dump->exception->address, 64u);
    EXPECT_TRUE (backtraceFinished (report.lines));

    // The shrunk file is no module; the modules mapped on either side of it are all there.
    EXPECT_EQ (moduleNamed (*report.dump, "shrunk"), nullptr);

    for (const char* name : {"crash_child", "libc.so", "ld-linux"})
    {
        const auto* module = moduleNamed (*report.dump, name);
        ASSERT_NE (module, nullptr) << name;
        EXPECT_FALSE (module->buildId.empty()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (ShrunkUnderTheMapping, MappingsThatFaultWhenRead,
                          testing::Values ("file", "memfd", "elf-headers"),
                          [] (const auto& info)
                          {
                              auto name = info.param;
                              name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
                              return name;
                          });

//==============================================================================
TEST (HardCrashes, AStackOverflowOnTheThreadThatBuiltThePluginLeavesADumpOfThatStack)
{
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"stack-overflow"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    ASSERT_TRUE (report.dump.has_value());
    ASSERT_TRUE (report.dump->exception.has_value());
    ASSERT_EQ (report.dump->threads.size(), 1u);

    const auto& dump = *report.dump;
    const auto* child = moduleNamed (dump, "crash_child");
    ASSERT_NE (child, nullptr);
    EXPECT_EQ (dump.moduleContaining (dump.exception->context.rip), child);

    // The saved stack is the overflowed one: full of return addresses into the recursion.
    const auto& stack = dump.threads[0].stack;
    int returnsIntoTheChild = 0;

    for (size_t at = 0; at + 8 <= stack.size(); at += 8)
    {
        std::uint64_t value = 0;
        std::memcpy (&value, stack.data() + at, 8);
        returnsIntoTheChild += value >= child->base && value < child->base + child->size ? 1 : 0;
    }

    EXPECT_GT (returnsIntoTheChild, 100);
    EXPECT_GT (stack.size(), 256u * 1024u);

    // With a megabyte of alternate stack, libdw has room for the backtrace.
    EXPECT_TRUE (backtraceFinished (report.lines));
    const auto text = readFile (report.files.log);
    EXPECT_NE (text.find ("overflowTheStackOnPurpose"), std::string::npos);
}

//==============================================================================
/** A server on the loopback address that accepts connections and never answers. */
class SilentServer
{
public:
    SilentServer()
    {
        listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (listener < 0 || bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || listen (listener, 16) != 0
            || getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;

        port = ntohs (address.sin_port);
        thread = std::thread (
            [this]
            {
                while (! stop.load())
                {
                    pollfd wait{listener, POLLIN, 0};

                    if (poll (&wait, 1, 20) > 0)
                    {
                        const int connection = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

                        if (connection >= 0)
                        {
                            accepted.push_back (connection);
                            connections.fetch_add (1);
                        }
                    }
                }
            });
    }

    ~SilentServer()
    {
        stop.store (true);

        if (thread.joinable())
            thread.join();

        for (int connection : accepted)
            close (connection);

        if (listener >= 0)
            close (listener);
    }

    int port = 0;
    std::atomic<int> connections{0};

private:
    int listener = -1;
    std::atomic<bool> stop{false};
    std::vector<int> accepted;
    std::thread thread;
};

TEST (HardCrashes, ADebuginfodServerInTheEnvironmentIsNeverAsked)
{
    // Without the client library libdw could not reach a server at all, and this test would prove
    // nothing (scripts/setup.sh installs it).
    auto* client = dlopen ("libdebuginfod.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (client, nullptr) << "libdebuginfod1 is missing: run scripts/setup.sh";
    dlclose (client);

    SilentServer server;
    ASSERT_NE (server.port, 0);

    TemporaryHome home;
    auto options = optionsWithHome (home);
    options.environment["DEBUGINFOD_URLS"] = "http://127.0.0.1:" + std::to_string (server.port) + "/";
    // The fault lies in a stripped library whose debug file is nowhere: libdw's standard lookup
    // would ask the server for it.
    const auto result = runChild (TVN_CRASH_CHILD, {"stripped-null-write"}, options);

    expectPromptEndBy (result, SIGSEGV);
    EXPECT_EQ (server.connections.load(), 0) << "the crash handler asked a debuginfod server";

    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    EXPECT_TRUE (backtraceFinished (report.lines));

    // The frame was named all the same, from the library's dynamic symbols.
    EXPECT_NE (readFile (report.files.log).find (": tvnStrippedWriteThroughNull + 0x"), std::string::npos);
}

TEST (LocalDebugFiles, ADebugFileNextToTheModuleIsFoundByItsDebugLink)
{
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"debuglink-null-write"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    EXPECT_TRUE (backtraceFinished (report.lines));

    // The library itself has no symbol table and no lines: both come from the debug file.
    EXPECT_NE (readFile (report.files.log).find (": tvnDebugLinkWriteThroughNull + 0x"), std::string::npos);
    EXPECT_NE (readFile (report.files.log).find ("  [DebugLinkFrame.cpp:"), std::string::npos);
}

//==============================================================================
/** A German locale compiled into a private folder: the system's locales stay as they are. */
struct PrivateGermanLocale
{
    PrivateGermanLocale()
    {
        const auto target = folder.path / "de_DE.UTF-8";
        const auto command = "localedef -i de_DE -f UTF-8 '" + target.string() + "' > /dev/null 2>&1";
        const int status = std::system (command.c_str());
        ready = fs::exists (target / "LC_NUMERIC") && fs::exists (target / "LC_ADDRESS");

        if (! ready)
            std::cerr << "localedef failed (status " << status << "): the locales package provides its sources\n";
    }

    /** The child's environment: the locale by LANG alone, as a desktop session sets it. */
    ChildOptions childOptions (const TemporaryHome& home) const
    {
        auto options = optionsWithHome (home);
        options.forceCLocale = false;
        options.environment["LOCPATH"] = folder.path.string();
        options.environment["LANG"] = "de_DE.UTF-8";

        for (const char* name :
             {"LC_ALL", "LANGUAGE", "LC_NUMERIC", "LC_TIME", "LC_ADDRESS", "LC_MESSAGES", "LC_CTYPE"})
            options.environment[name] = std::nullopt;

        return options;
    }

    TemporaryHome folder;
    bool ready = false;
};

TEST (HardCrashes, AGermanLocaleStillGivesADecimalPointAndTheGermanLanguage)
{
    PrivateGermanLocale german;
    ASSERT_TRUE (german.ready);

    // A host that switched itself to the environment's locale (decimal comma for printf).
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"null-write", "host-locale"}, german.childOptions (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV, "de"});
    EXPECT_TRUE (backtraceFinished (report.lines));
}

TEST (HardCrashes, ThePluginNeverSwitchesTheHostsLocale)
{
    PrivateGermanLocale german;
    ASSERT_TRUE (german.ready);

    // A host that stays in the C locale: neither building the processor nor writing a report may
    // switch it to the German one (exit codes 4 and 5 in the child).
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"keeps-locale"}, german.childOptions (home));

    EXPECT_TRUE (result.exited);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_LT (result.seconds, promptEndSeconds);
    expectCrashReport (logsFolderOfHome (home.path), {0, "de"});
}

//==============================================================================
TEST (HardCrashes, AHostsOwnSigalrmTimerDoesNotStopTheReport)
{
    TemporaryHome home;
    const auto result = runChild (TVN_CRASH_CHILD, {"host-alarm"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV});
    EXPECT_TRUE (backtraceFinished (report.lines));
}

//==============================================================================
class CrashFileModes : public testing::TestWithParam<int>
{
};

TEST_P (CrashFileModes, TheFolderIsPrivateAndTheFilesAreTooWhateverTheUmask)
{
    TemporaryHome home;
    auto options = optionsWithHome (home);
    options.umask = GetParam();
    const auto result = runChild (TVN_CRASH_CHILD, {"null-write"}, options);

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderOfHome (home.path), {SIGSEGV}); // checks 0700 and 0600
    EXPECT_TRUE (backtraceFinished (report.lines));
}

INSTANTIATE_TEST_SUITE_P (Umasks, CrashFileModes, testing::Values (0000, 0022, 0277),
                          [] (const auto& info)
                          {
                              return "umask" + std::to_string (info.param / 64) + std::to_string (info.param / 8 % 8)
                                     + std::to_string (info.param % 8);
                          });

TEST (CrashFileModesOfEarlierFolders, ALogsFolderLeftOpenByAnEarlierVersionIsMadePrivate)
{
    TemporaryHome home;
    const auto logs = logsFolderOfHome (home.path);
    fs::create_directories (logs);
    fs::permissions (logs, fs::perms (0755));
    ASSERT_EQ (modeOf (logs), 0755u);

    const auto result = runChild (TVN_CRASH_CHILD, {"null-write"}, optionsWithHome (home));

    expectPromptEndBy (result, SIGSEGV);
    expectCrashReport (logs, {SIGSEGV});
}

//==============================================================================
/** The files that the root's /.config/Tarnvik/Orvane/Logs holds (where an empty home once led). */
std::set<std::string> filesAtTheRootsConfig()
{
    std::set<std::string> names;
    std::error_code ignored;

    for (auto& entry : fs::directory_iterator (logsFolderOfHome ("/"), ignored))
        names.insert (entry.path().filename().string());

    return names;
}

// HOME unset, empty, or a path that is not UTF-8 (no string can hold it; the framework's overran a
// buffer on it): the files go to the temporary folder.
class NoHome : public testing::TestWithParam<std::optional<std::string>>
{
};

TEST_P (NoHome, TheFilesGoToTheTemporaryFolder)
{
    TemporaryHome temp;
    const auto before = filesAtTheRootsConfig();

    ChildOptions options;
    options.home = GetParam();
    options.environment["TMPDIR"] = temp.path.string();
    const auto result = runChild (TVN_CRASH_CHILD, {"null-write", "no-processor"}, options);

    expectPromptEndBy (result, SIGSEGV);
    const auto report = expectCrashReport (logsFolderBelow (temp.path), {SIGSEGV});
    EXPECT_TRUE (backtraceFinished (report.lines));
    EXPECT_EQ (filesAtTheRootsConfig(), before) << "files at the root's /.config";
}

INSTANTIATE_TEST_SUITE_P (HomeEmptyUnsetOrNotUtf8, NoHome,
                          testing::Values (std::optional<std::string> (""), std::nullopt,
                                           std::optional<std::string> ("/nonexistent/\xe0")),
                          [] (const auto& info)
                          {
                              return ! info.param.has_value() ? std::string ("Unset")
                                     : info.param->empty()    ? std::string ("Empty")
                                                              : std::string ("NotUtf8");
                          });

//==============================================================================
std::string stampOf (std::time_t time)
{
    std::tm local{};
    localtime_r (&time, &local);
    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%d_%H%M%S", &local);
    return text;
}

TEST (CrashFileNames, ACrashInASecondThatHasFilesAlreadyAddsASuffixAndOverwritesNothing)
{
    TemporaryHome home;
    const auto logs = logsFolderOfHome (home.path);
    fs::create_directories (logs);
    fs::permissions (logs, fs::perms (0700));

    // Every second the child may crash in has its files already; its "_2" log is a symbolic link
    // to a file outside the folder, which must be neither followed nor replaced.
    const auto outside = home.path / "outside.txt";
    std::ofstream (outside) << "untouched";
    std::set<std::string> earlier;
    const auto now = std::time (nullptr);

    for (auto t = now - 2; t <= now + 30; ++t)
    {
        const auto base = "crash_" + stampOf (t);

        for (const char* extension : {".log", ".dmp"})
        {
            std::ofstream (logs / (base + extension)) << "earlier";
            earlier.insert (base + extension);
        }

        fs::create_symlink (outside, logs / (base + "_2.log"));
        earlier.insert (base + "_2.log");
    }

    const auto result = runChild (TVN_CRASH_CHILD, {"null-write"}, optionsWithHome (home));
    expectPromptEndBy (result, SIGSEGV);

    std::vector<fs::path> added;

    for (auto& entry : fs::directory_iterator (logs))
    {
        const auto name = entry.path().filename().string();

        if (earlier.count (name) == 0)
            added.push_back (entry.path());
        else if (! entry.is_symlink())
            EXPECT_EQ (readFile (entry.path()), "earlier") << name << " was overwritten";
        else
            EXPECT_EQ (fs::read_symlink (entry.path()), outside);
    }

    EXPECT_EQ (readFile (outside), "untouched");
    ASSERT_EQ (added.size(), 2u);
    std::sort (added.begin(), added.end());
    EXPECT_EQ (added[0].extension(), ".dmp");
    EXPECT_EQ (added[1].extension(), ".log");
    EXPECT_EQ (added[0].stem(), added[1].stem());
    EXPECT_EQ (added[0].stem().string().substr (added[0].stem().string().size() - 2), "_3")
        << "_1 is taken, _2's log is a link: " << added[0];

    EXPECT_EQ (modeOf (added[0]), 0600u);
    EXPECT_EQ (modeOf (added[1]), 0600u);
    const auto lines = crlfLines (readFile (added[1]));
    expectLogHead (lines, "en");
    std::string error;
    EXPECT_TRUE (readMinidump (added[0].string(), error).has_value()) << error;
}
} // namespace
