// The alternate signal stack that a thread gets when it builds a processor lives as long as that
// thread, and no longer: hosts build plug-ins on worker threads that come and go.
#include "ChildProcess.h"
#include "CrashReport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>

namespace
{
TEST (AlternateSignalStacks, AreKeptWhileTheirThreadLivesAndFreedWhenItEnds)
{
    TemporaryHome home;
    ChildOptions options;
    options.home = home.path.string();
    options.standardOutput = home.path / "measured.txt";

    // Each of 200 threads builds and releases a processor; each checks that it still has its
    // alternate stack afterwards (exit code 8 if not).
    const auto result = runChild (TVN_CRASH_CHILD, {"processors-on-threads"}, options);

    ASSERT_TRUE (result.exited) << "signal " << result.signal;
    ASSERT_EQ (result.exitCode, 0);

    std::map<std::string, long> measured;
    std::ifstream output (*options.standardOutput);
    std::string name;
    long value = 0;

    while (output >> name >> value)
        measured[name] = value;

    ASSERT_EQ (measured.count ("before") + measured.count ("after"), 2u);
    const auto growthMegabytes = (double) (measured["after"] - measured["before"]) / 1024.0;
    std::cout << "address space: " << measured["before"] << " kB before, " << measured["after"] << " kB after "
              << measured["threads"] << " threads (" << growthMegabytes << " MB)\n";

    // A stack that outlived its thread would cost a megabyte and a page each.
    EXPECT_LT (growthMegabytes, 40.0);
}
} // namespace
