#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "support/ChildProcesses.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "ui/FolderOpener.h"
#include "ui/TarnvikOrvaneEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace uitest;

namespace
{
std::string readText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

// A folder for the PATH holding a stand-in `xdg-open`, or, without the stand-in, an empty PATH
// folder. The stand-in records, each to a file beside `record`: its pid, its descriptors with what
// they refer to, its blocked and ignored signals, then its argument count and arguments
// (NUL-terminated) into `record` itself, last, so that `record` existing means all are there. With
// TVN_OPENER_HOLD set, it then waits until that file exists (10 s at most), and marks its end.
// Perl (always there on Debian) runs it: a shell would clear the signal mask it was given.
struct Opener
{
    explicit Opener (bool present)
    {
        bin.createDirectory();

        if (present)
        {
            auto script = bin.getChildFile ("xdg-open");
            script.replaceWithText (
                R"(#!/usr/bin/perl
my $r = $ENV{TVN_OPENER_RECORD};
sub put { my ($name, $text) = @_; open (my $f, '>', $name) or die; print $f $text; close $f; }

# The listing's own descriptor is gone by the time its entry is read: no target.
my @fds;
for my $entry (glob ("/proc/self/fd/*"))
{
    my $target = readlink ($entry);
    push @fds, ($entry =~ m{(\d+)$})[0] . " $target\n" if defined $target;
}
open (my $status, '<', "/proc/self/status") or die;
my @signals = grep { /^Sig(Blk|Ign):/ } <$status>;
close $status;

put ("$r.pid", "$$\n");
put ("$r.fds", join ('', @fds));
put ("$r.signals", join ('', @signals));
put ("$r.part", scalar (@ARGV) . "\n" . join ('', map { "$_\0" } @ARGV));
rename ("$r.part", $r) or die;

if ($ENV{TVN_OPENER_HOLD})
{
    for (1 .. 200) { last if -e $ENV{TVN_OPENER_HOLD}; select (undef, undef, undef, 0.05); }
}
put ("$r.ended", "");
)",
                false, false, "\n");
            script.setExecutePermission (true);
        }
    }

    bool waitUntilStarted()
    {
        return pumpUntil ([this] { return record.existsAsFile(); }, 5000);
    }

    // The record as "<count>|<argument>|...", once the stand-in has written it.
    std::string waitForArguments()
    {
        if (! waitUntilStarted())
            return "(the opener never ran)";

        const auto text = readText (record);
        const auto newline = text.find ('\n');
        std::string out = text.substr (0, newline);
        for (auto start = newline + 1; start < text.size();)
        {
            const auto end = text.find ('\0', start);
            out += "|" + text.substr (start, end - start);
            start = end + 1;
        }
        return out;
    }

    pid_t pid() const { return (pid_t) std::atoi (readText (sibling ("pid")).c_str()); }

    juce::File sibling (const char* suffix) const { return folder.getChildFile (juce::String ("record.") + suffix); }

    TemporaryFolder temporary{"tvn-opener-"};
    juce::File folder{temporary.folder};
    juce::File bin{folder.getChildFile ("bin")};
    juce::File record{folder.getChildFile ("record")};
    ScopedEnvironment path{"PATH", bin.getFullPathName()};
    ScopedEnvironment recordPath{"TVN_OPENER_RECORD", record.getFullPathName()};
};

// A process's state letter from /proc ('Z' for a zombie), or 0 once it is gone altogether.
char processState (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return 0;
    const auto close = line.rfind (')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> pids;
    for (const auto& child : ChildProcesses::ofThisProcess())
        pids.push_back (child.pid);
    return pids;
}

bool reaperThreadRuns()
{
    bool found = false;
    if (auto* tasks = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (tasks))
        {
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (entry->d_name[0] != '.' && std::getline (comm, name) && name == "tvn-reaper")
                found = true;
        }
        ::closedir (tasks);
    }
    return found;
}

// The opener has ended and nothing of it is left: no zombie, nothing left for anyone to wait for,
// and the thread that waited for it has ended too.
void expectReaped (pid_t opener)
{
    ASSERT_GT (opener, 0);
    EXPECT_TRUE (pumpUntil ([opener] { return processState (opener) == 0; }, 5000))
        << "the opener is left as '" << processState (opener) << "' (Z: a zombie nobody reaps)";
    errno = 0;
    EXPECT_EQ (::waitpid (opener, nullptr, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);
    EXPECT_TRUE (pumpUntil ([] { return ! reaperThreadRuns(); }, 5000))
        << "the thread that reaps openers stays when none is left";
}

struct ScopedSignalDisposition
{
    ScopedSignalDisposition (int signalNumber, void (*handler) (int))
        : number (signalNumber)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        ::sigaction (number, &action, &saved);
    }

    ~ScopedSignalDisposition() { ::sigaction (number, &saved, nullptr); }

    int number;
    struct sigaction saved = {};
};

struct ScopedBlockedSignal
{
    explicit ScopedBlockedSignal (int number)
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, number);
        pthread_sigmask (SIG_BLOCK, &set, &saved);
    }

    ~ScopedBlockedSignal() { pthread_sigmask (SIG_SETMASK, &saved, nullptr); }

    sigset_t saved;
};

uint64_t signalMask (const std::string& status, const std::string& field)
{
    const auto at = status.find (field + ":");
    return at == std::string::npos ? ~uint64_t (0)
                                   : std::strtoull (status.c_str() + at + field.size() + 1, nullptr, 16);
}
} // namespace

TEST (PresetFolder, TheOpenerGetsThePathAsOneArgument)
{
    Opener opener (true);

    // Entries passed over on the way to the opener: an empty and a relative one (the working
    // folder holds an opener that must not run), and a folder that holds a folder of its name.
    const auto wrongOpener = opener.folder.getChildFile ("wrong opener ran");
    const auto decoy = opener.folder.getChildFile ("decoy");
    ASSERT_TRUE (decoy.getChildFile ("xdg-open").createDirectory());
    ASSERT_TRUE (opener.folder.getChildFile ("xdg-open")
                     .replaceWithText ("#!/bin/sh\n: > '" + wrongOpener.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (opener.folder.getChildFile ("xdg-open").setExecutePermission (true));
    ScopedEnvironment path ("PATH", ":.:" + decoy.getFullPathName() + ":" + opener.bin.getFullPathName());

    // What a shell would run, or split, if the path went through one.
    const auto marker = opener.folder.getChildFile ("ran");
    const auto folder = opener.folder.getChildFile ("a \"b\" 'c' $(touch " + marker.getFileName() + ") `touch "
                                                    + marker.getFileName() + "` \\d; e");
    ASSERT_TRUE (folder.createDirectory());
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    opener.folder.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (TVN::openFolderInFileManager (folder));
    EXPECT_EQ (opener.waitForArguments(), "1|" + folder.getFullPathName().toStdString());
    expectReaped (opener.pid());
    EXPECT_FALSE (marker.exists()) << "a command in the path was run";
    EXPECT_FALSE (wrongOpener.exists());

    workingFolder.setAsCurrentWorkingDirectory();
}

// The host's descriptors, its thread's signal mask and the signals it ignores are not the opener's
// business: a file manager that inherited an audio device or a blocked SIGTERM would hold the one
// and never end by the other.
TEST (PresetFolder, TheOpenerGetsNoDescriptorAndNoSignalStateOfTheHost)
{
    Opener opener (true);

    // Opened without close-on-exec, as a host's library may: at a low number and a high one.
    const auto canary = opener.folder.getChildFile ("host-descriptor");
    ASSERT_TRUE (canary.replaceWithText ("x"));
    const int low = ::open (canary.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (low, 3);
    struct rlimit limit;
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &limit), 0);
    const int high = ::dup2 (low, (int) std::min<rlim_t> (limit.rlim_cur - 1, 900));
    ASSERT_GT (high, low);
    int hostPipe[2];
    ASSERT_EQ (::pipe (hostPipe), 0);

    {
        ScopedSignalDisposition ignored (SIGUSR1, SIG_IGN);
        ScopedBlockedSignal blocked (SIGUSR2);
        EXPECT_TRUE (TVN::openFolderInFileManager (opener.folder));
    }

    ASSERT_TRUE (opener.waitUntilStarted());
    ::close (low);
    ::close (high);
    ::close (hostPipe[0]);
    ::close (hostPipe[1]);

    // Every descriptor the stand-in holds above 2 is its interpreter's own: the script it reads, or a
    // copy of a standard descriptor. The host's are each one of a kind (a file of this test's, a
    // pipe), so none of them can pass for those.
    const auto script = opener.bin.getChildFile ("xdg-open").getFullPathName().toStdString();
    std::map<int, std::string> descriptors;
    std::istringstream listing (readText (opener.sibling ("fds")));
    for (std::string line; std::getline (listing, line);)
        descriptors[std::atoi (line.substr (0, line.find (' ')).c_str())] = line.substr (line.find (' ') + 1);

    ASSERT_TRUE (descriptors.count (0) && descriptors.count (1) && descriptors.count (2))
        << "the opener lost its standard descriptors";
    for (const auto& [number, target] : descriptors)
    {
        if (number > 2 && target != script)
        {
            EXPECT_TRUE (target == descriptors[0] || target == descriptors[1] || target == descriptors[2])
                << "descriptor handed to the opener: " << number << " -> " << target;
        }
    }

    const auto status = readText (opener.sibling ("signals"));
    EXPECT_EQ (signalMask (status, "SigBlk"), 0u) << status;
    // Perl ignores SIGFPE itself when it starts.
    EXPECT_EQ (signalMask (status, "SigIgn") & ~(uint64_t (1) << (SIGFPE - 1)), 0u) << status;

    expectReaped (opener.pid());
}

TEST (PresetFolder, WithoutAnOpenerNothingIsStarted)
{
    // Each an `xdg-open` that is not a program that can be run; the last is one that is, found only
    // through entries that name no folder of their own: an empty one and a relative one.
    const std::vector<std::pair<const char*, std::function<void (Opener&)>>> cases{
        {"none", [] (Opener&) {}},
        {"not executable", [] (Opener& o) { o.bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\n"); }},
        {"not a program",
         [] (Opener& o)
         {
             o.bin.getChildFile ("xdg-open").replaceWithText ("not a program\n");
             o.bin.getChildFile ("xdg-open").setExecutePermission (true);
         }},
        {"a folder", [] (Opener& o) { o.bin.getChildFile ("xdg-open").createDirectory(); }},
        {"a link to a folder", [] (Opener& o) { o.folder.createSymbolicLink (o.bin.getChildFile ("xdg-open"), true); }},
        {"only in the working folder",
         [] (Opener& o)
         {
             o.folder.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\n: > \"$TVN_OPENER_RECORD\"\n");
             o.folder.getChildFile ("xdg-open").setExecutePermission (true);
         }},
    };

    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    for (const auto& [name, prepare] : cases)
    {
        SCOPED_TRACE (name);
        Opener none (false);
        prepare (none);
        ScopedEnvironment path ("PATH", "::.:" + none.bin.getFullPathName());
        none.folder.setAsCurrentWorkingDirectory();

        const auto before = childrenOfThisProcess();
        EXPECT_FALSE (TVN::openFolderInFileManager (none.folder));
        EXPECT_EQ (childrenOfThisProcess(), before) << "a child was started, or left behind";
        EXPECT_FALSE (none.record.exists());

        workingFolder.setAsCurrentWorkingDirectory();
    }
}

TEST (PresetFolder, TheCallReturnsWhileTheOpenerRuns)
{
    Opener opener (true);
    const auto release = opener.folder.getChildFile ("release");
    ScopedEnvironment hold ("TVN_OPENER_HOLD", release.getFullPathName());

    // A stand-in that stays, as a file manager does while its window is open: the call is back
    // while it runs (a call that waited for it would return only after it marked its end).
    EXPECT_TRUE (TVN::openFolderInFileManager (opener.folder));
    ASSERT_TRUE (opener.waitUntilStarted());
    const auto pid = opener.pid();
    EXPECT_FALSE (opener.sibling ("ended").exists());
    EXPECT_NE (processState (pid), 0);
    EXPECT_NE (processState (pid), 'Z');
    EXPECT_TRUE (pumpUntil (reaperThreadRuns, 5000)) << "nothing waits for the opener";

    // A second one while the first still runs: both are reaped, each when it ends.
    const auto secondRecord = opener.folder.getChildFile ("second");
    {
        ScopedEnvironment second ("TVN_OPENER_RECORD", secondRecord.getFullPathName());
        ScopedEnvironment noHold ("TVN_OPENER_HOLD", "");
        EXPECT_TRUE (TVN::openFolderInFileManager (opener.folder));
    }
    ASSERT_TRUE (pumpUntil ([&] { return secondRecord.existsAsFile(); }, 5000));
    const auto secondPid = (pid_t) std::atoi (readText (secondRecord.withFileExtension ("pid")).c_str());
    EXPECT_TRUE (pumpUntil ([&] { return processState (secondPid) == 0; }, 5000))
        << "the second opener ended but is left as '" << processState (secondPid) << "'";
    EXPECT_NE (processState (pid), 0) << "the first opener ended early";

    ASSERT_TRUE (release.create());
    EXPECT_TRUE (pumpUntil ([&] { return opener.sibling ("ended").exists(); }, 5000));
    expectReaped (pid);
}

// A host may fork while an opener runs, and the copy may end by exit(), which runs this module's
// destructors there: the copy holds no reaper thread to wait for, and must end all the same.
TEST (PresetFolder, AForkOfTheHostEndsWhileAnOpenerRuns)
{
    Opener opener (true);
    const auto release = opener.folder.getChildFile ("release");
    ScopedEnvironment hold ("TVN_OPENER_HOLD", release.getFullPathName());
    ASSERT_TRUE (TVN::openFolderInFileManager (opener.folder));
    ASSERT_TRUE (opener.waitUntilStarted());
    ASSERT_TRUE (pumpUntil (reaperThreadRuns, 5000));

    const pid_t copy = ::fork();
    if (copy == 0)
        std::exit (0);
    ASSERT_GT (copy, 0);

    int status = 0;
    const bool ended = pumpUntil ([&] { return ::waitpid (copy, &status, WNOHANG) == copy; }, 5000);
    if (! ended)
    {
        ::kill (copy, SIGKILL);
        ::waitpid (copy, nullptr, 0);
    }
    EXPECT_TRUE (ended) << "the host's copy hangs in exit()";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;

    ASSERT_TRUE (release.create());
    expectReaped (opener.pid());
}

// A host that ignores SIGCHLD has its children reaped by the kernel, and waiting for one then
// fails with ECHILD: the reaper must let go of it, and still reap the next one once the host
// takes SIGCHLD again.
TEST (PresetFolder, NoZombieStaysWhenTheHostIgnoresSigchld)
{
    {
        Opener opener (true);
        ScopedSignalDisposition ignored (SIGCHLD, SIG_IGN);
        EXPECT_TRUE (TVN::openFolderInFileManager (opener.folder));
        ASSERT_TRUE (opener.waitUntilStarted());
        expectReaped (opener.pid());
    }

    Opener opener (true);
    EXPECT_TRUE (TVN::openFolderInFileManager (opener.folder));
    ASSERT_TRUE (opener.waitUntilStarted());
    expectReaped (opener.pid());
}

namespace
{
juce::AlertWindow* openMessage()
{
    return juce::Component::getNumCurrentlyModalComponents() > 0
               ? dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent (0))
               : nullptr;
}
} // namespace

TEST (PresetFolder, TheMenuItemShowsTheFolderOrSaysWhereItIs)
{
    // The message is a desktop window.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    TarnvikOrvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& commands = dynamic_cast<TarnvikOrvaneEditor&> (*editor);
    const auto folder = PresetManager::getPresetFolder();

    {
        // With an opener: the folder, created first when it has gone, goes to it, and no message.
        Opener opener (true);
        folder.deleteRecursively();
        commands.handlePresetMenuResult (TarnvikOrvaneEditor::openFolder);
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (opener.waitForArguments(), "1|" + folder.getFullPathName().toStdString());
        EXPECT_EQ (openMessage(), nullptr);
        expectReaped (opener.pid());
    }

    {
        // Without one: a message holds the path.
        Opener none (false);
        commands.handlePresetMenuResult (TarnvikOrvaneEditor::openFolder);
        auto* message = openMessage();
        ASSERT_NE (message, nullptr) << "nothing tells the user where the folder is";
        EXPECT_EQ (message->getTextEditorContents ("path"), folder.getFullPathName());
        EXPECT_TRUE (message->getTextEditor ("path")->isReadOnly());

        juce::Component::SafePointer<juce::AlertWindow> safeMessage (message);
        static_cast<juce::Component*> (message)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (pumpUntil ([&] { return safeMessage == nullptr; }, 1000));

        // Closing the editor with the message open takes the message with it.
        commands.handlePresetMenuResult (TarnvikOrvaneEditor::openFolder);
        ASSERT_NE (openMessage(), nullptr);
        editor.reset();
        EXPECT_EQ (openMessage(), nullptr);
        pumpMessages (20);
    }
}
