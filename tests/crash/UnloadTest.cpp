#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
bool anyFileBelow (const std::filesystem::path& folder)
{
    std::error_code ignored;

    for (auto& entry : std::filesystem::recursive_directory_iterator (folder, ignored))
        if (entry.is_regular_file() && entry.path().string().find ("Logs") != std::string::npos)
            return true;

    return false;
}

TEST (CrashHandlerUnloading, AfterTheModuleIsUnloadedACrashMeetsTheDefaultAction)
{
    TemporaryHome home;
    const auto result = runChild (TVN_UNLOAD_HOST, {TVN_VST3_MODULE, "default"}, home.path);

    EXPECT_EQ (result.signal, SIGSEGV) << "exit code " << result.exitCode;
    EXPECT_FALSE (anyFileBelow (home.path)) << "the unloaded module's handler wrote crash files";
}

TEST (CrashHandlerUnloading, AThreadThatBuiltAProcessorCanEndAfterTheModuleIsUnloaded)
{
    // Its alternate signal stack is the module's to free when it ends; with the module gone, the
    // thread must end without calling into unmapped code (and the module must not be kept loaded
    // for it).
    TemporaryHome home;
    const auto result = runChild (TVN_UNLOAD_HOST, {TVN_VST3_MODULE, "worker-thread"}, home.path);

    EXPECT_TRUE (result.exited) << "signal " << result.signal;
    EXPECT_EQ (result.exitCode, 0);
}

TEST (CrashHandlerUnloading, AfterTheModuleIsUnloadedTheHostsOwnHandlerIsBack)
{
    TemporaryHome home;
    const auto result = runChild (TVN_UNLOAD_HOST, {TVN_VST3_MODULE, "host-handler"}, home.path);

    EXPECT_TRUE (result.exited) << "signal " << result.signal;
    EXPECT_EQ (result.exitCode, 42);
    EXPECT_FALSE (anyFileBelow (home.path));
}
} // namespace
