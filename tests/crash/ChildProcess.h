#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** A temporary folder that stands in for the user's home folder of a child process. */
struct TemporaryHome
{
    TemporaryHome();
    ~TemporaryHome();

    std::filesystem::path path;
};

struct ChildResult
{
    bool started = false;
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    /** From the start of the child to its end, by the monotonic clock. */
    double seconds = 0.0;
    /** The child outlived ChildOptions::timeoutSeconds and was killed. */
    bool timedOut = false;
};

struct ChildOptions
{
    /** HOME for the child; nullopt leaves it unset. An empty text sets it empty. */
    std::optional<std::string> home;
    /** Variables to set (or, with nullopt, to remove) after HOME. */
    std::map<std::string, std::optional<std::string>> environment;
    /** The C locale for every developer's machine alike, unless a test needs the child's own. */
    bool forceCLocale = true;
    /** The child's umask, or -1 to inherit this process's. */
    int umask = -1;
    /** A child that hangs is killed after this long, so that the test fails on its time bound. */
    double timeoutSeconds = 60.0;
    /** A file to take the child's standard output, or nullopt to share this process's. */
    std::optional<std::filesystem::path> standardOutput;
};

/** Runs program with the arguments and options, no XDG folders inherited, and waits for it. */
ChildResult runChild (const std::string& program, const std::vector<std::string>& arguments,
                      const ChildOptions& options);

/** Runs program with HOME set to home (which must not be empty) and the C locale. */
ChildResult runChild (const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& home);
