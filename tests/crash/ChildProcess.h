#pragma once

#include <cstdlib>
#include <filesystem>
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
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

/** Runs program with the arguments, HOME set to home, no XDG folders inherited and the C locale;
    waits for it.
*/
ChildResult runChild (const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& home);
