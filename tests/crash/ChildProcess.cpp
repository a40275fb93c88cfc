/*
 * Runs a helper program as a child process with a controlled environment and gives each test a
 * throwaway home folder. TemporaryHome makes a unique directory from a mkdtemp pattern and removes
 * it recursively when it is destroyed. runChild forks; in the child it sets the environment, umask
 * and standard output, then execs the program. In the parent it polls for the child's end and
 * kills the child on timeout.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TemporaryHome::TemporaryHome()
{
    auto pattern = (std::filesystem::temp_directory_path() / "tvn-crash-home-XXXXXX").string();

    // On failure path stays empty; the destructor then removes nothing.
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
                      const ChildOptions& options)
{
    ChildResult result;

    // Everything the child needs is built before fork: the test process has threads.
    std::vector<char*> argv{const_cast<char*> (program.c_str())};

    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    // execv needs the argument array to end with a null pointer.
    argv.push_back (nullptr);
    const auto outputPath = options.standardOutput.has_value() ? options.standardOutput->string() : std::string();

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();

    if (pid < 0)
        return result;

    if (pid == 0)
    {
        if (options.home.has_value())
            setenv ("HOME", options.home->c_str(), 1);
        else
            unsetenv ("HOME");

        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DATA_HOME");

        if (options.forceCLocale)
            setenv ("LC_ALL", "C", 1);

        for (auto& [name, value] : options.environment)
        {
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

        if (options.umask >= 0)
            ::umask ((mode_t) options.umask);

        if (! outputPath.empty())
        {
            const int output = open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

            if (output < 0 || dup2 (output, STDOUT_FILENO) < 0)
                _exit (126);
        }

        execv (program.c_str(), argv.data());
        _exit (127);
    }

    int status = 0;

    for (;;)
    {
        // WNOHANG keeps the loop from blocking, so it can check the timeout every 2 ms.
        const auto done = waitpid (pid, &status, WNOHANG);

        if (done == pid)
            break;

        // EINTR just retries; any other error returns with started still false.
        if (done < 0 && errno != EINTR)
            return result;

        // The kill is sent once; the loop keeps waiting so that the child is reaped and its status
        // read.
        if (! result.timedOut
            && std::chrono::steady_clock::now() - start > std::chrono::duration<double> (options.timeoutSeconds))
        {
            kill (pid, SIGKILL);
            result.timedOut = true;
        }

        usleep (2000);
    }

    result.started = true;
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    // After a timeout kill, exited is false, exitCode is -1 and signal is SIGKILL.
    result.exited = WIFEXITED (status);
    result.exitCode = result.exited ? WEXITSTATUS (status) : -1;
    result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return result;
}

ChildResult runChild (const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& home)
{
    // An empty home would send the child's files to the temporary folder (or, before, to the file
    // system's root): a test that means that says so with ChildOptions.
    if (home.empty())
        return {};

    ChildOptions options;
    options.home = home.string();
    return runChild (program, arguments, options);
}
