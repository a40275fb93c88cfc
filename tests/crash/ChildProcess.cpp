#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

TemporaryHome::TemporaryHome()
{
    auto pattern = (std::filesystem::temp_directory_path() / "tvn-crash-home-XXXXXX").string();

    if (mkdtemp (pattern.data()) != nullptr)
        path = pattern;
}

TemporaryHome::~TemporaryHome()
{
    std::error_code ignored;

    if (! path.empty())
        std::filesystem::remove_all (path, ignored);
}

ChildResult runChild (const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& home)
{
    ChildResult result;

    // An empty home would send the child's files to the file system's root.
    if (home.empty())
        return result;

    const pid_t pid = fork();

    if (pid < 0)
        return result;

    if (pid == 0)
    {
        setenv ("HOME", home.c_str(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DATA_HOME");
        // The same language for every developer's machine: the C locale names none.
        setenv ("LC_ALL", "C", 1);

        std::vector<char*> argv{const_cast<char*> (program.c_str())};

        for (auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);
        execv (program.c_str(), argv.data());
        _exit (127);
    }

    int status = 0;

    while (waitpid (pid, &status, 0) < 0)
    {
    }

    result.exited = WIFEXITED (status);
    result.exitCode = result.exited ? WEXITSTATUS (status) : -1;
    result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return result;
}
