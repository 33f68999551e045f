#include "ProcessWatch.h"

#include <WindowTestSupport.h>

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace editortest
{
long residentKb()
{
    // Freed heap that the allocator still holds would otherwise blur the figure either way.
    malloc_trim (0);

    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

int openDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++count;
    return count - 1; // the directory's own descriptor while it is being read
}

double cpuMsOf (const std::vector<int>& pids)
{
    double ticks = 0;
    for (const auto pid : pids)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text;
        if (! std::getline (stat, text) || text.rfind (')') == std::string::npos)
            continue;
        // After the name: state, then fields 4 to 13, then utime and stime.
        std::istringstream fields (text.substr (text.rfind (')') + 2));
        std::string field;
        for (int i = 3; i <= 13 && fields >> field; ++i)
        {}
        double user = 0, system = 0;
        fields >> user >> system;
        ticks += user + system;
    }
    return ticks * 1000.0 / (double) sysconf (_SC_CLK_TCK);
}

bool adoptOrphans()
{
    return prctl (PR_SET_CHILD_SUBREAPER, 1) == 0;
}

std::vector<int> liveDescendants()
{
    std::vector<int> live;
    for (const auto pid : descendantsOf (getpid()))
    {
        if (processExists (pid))
            live.push_back (pid);
        else
            waitpid (pid, nullptr, WNOHANG); // a zombie child of ours; for anyone else's, ECHILD
    }
    return live;
}

std::vector<int> liveChildrenNamed (const std::string& namePrefix, int pid)
{
    const auto parent = pid != 0 ? pid : getpid();
    std::vector<int> found;
    for (const auto child : descendantsOf (parent))
    {
        // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the last ")".
        std::ifstream stat ("/proc/" + std::to_string (child) + "/stat");
        std::string text;
        if (! std::getline (stat, text) || text.rfind (')') == std::string::npos)
            continue;
        const auto close = text.rfind (')');
        const auto name = text.substr (text.find ('(') + 1, close - text.find ('(') - 1);
        std::istringstream fields (text.substr (close + 2));
        char state = 0;
        int ppid = 0;
        if (fields >> state >> ppid && ppid == parent && state != 'Z' && name.rfind (namePrefix, 0) == 0)
            found.push_back (child);
    }
    return found;
}

bool waitUntilNoDescendants (int timeoutMs)
{
    return waitUntil ([] { return liveDescendants().empty(); }, timeoutMs);
}
} // namespace editortest
