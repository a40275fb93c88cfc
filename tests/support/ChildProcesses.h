#pragma once

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// This process's children as /proc shows them, running ones and zombies alike: waiting for any
// child to find out would reap the very zombies being looked for.
namespace ChildProcesses
{
struct Child
{
    pid_t pid;
    char state; // 'Z' for a zombie
};

inline std::vector<Child> ofThisProcess()
{
    std::vector<Child> children;
    if (auto* proc = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (proc))
        {
            const auto pid = std::atoi (entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
            std::string line;
            if (! std::getline (stat, line) || line.rfind (')') == std::string::npos)
                continue;
            std::istringstream rest (line.substr (line.rfind (')') + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid())
                children.push_back ({(pid_t) pid, state});
        }
        ::closedir (proc);
    }
    std::sort (children.begin(), children.end(), [] (const Child& a, const Child& b) { return a.pid < b.pid; });
    return children;
}
} // namespace ChildProcesses
