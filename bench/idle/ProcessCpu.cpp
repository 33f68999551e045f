/*
 * Reads every process's stat line from /proc, links the processes by parent id and walks down from
 * a root to collect the CPU ticks of its whole tree. threadTimesOfTree repeats the reading for
 * each task of those processes. sharesByName turns two such readings into percent of one core,
 * summed by name.
 */
#include "ProcessCpu.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace idle
{
namespace
{
struct Stat
{
    pid_t parent = 0;
    ProcessTime time;
};

// Fields of /proc/<pid>/stat: the name in parentheses (it may hold spaces), then state, parent,
// ..., utime (14th field) and stime (15th).
bool readStat (const std::string& path, Stat& out)
{
    std::ifstream in (path);
    std::string text;
    if (! std::getline (in, text))
        return false;
    // rfind finds the last parenthesis, so a name that itself contains ')' is kept whole.
    const auto open = text.find ('('), close = text.rfind (')');
    if (open == std::string::npos || close == std::string::npos)
        return false;
    out.time.name = text.substr (open + 1, close - open - 1);
    // Adding 2 skips the ')' and the space after it, so the next field read is the state.
    std::istringstream rest (text.substr (close + 2));
    std::string state;
    long long skip = 0, utime = 0, stime = 0;
    rest >> state >> out.parent;
    // Fields 5 to 13 are skipped, nine values in all, leaving utime and stime next.
    for (int field = 5; field <= 13; ++field)
        rest >> skip;
    rest >> utime >> stime;
    out.time.ticks = utime + stime;
    return ! rest.fail();
}
} // namespace

ProcessTimes timesOfTree (pid_t root)
{
    std::map<pid_t, Stat> all;
    if (DIR* dir = opendir ("/proc"))
    {
        while (const dirent* e = readdir (dir))
        {
            // atoi gives 0 for "." and "..", and for any name that is not a number, so pid > 0
            // skips them.
            const pid_t pid = (pid_t) std::atoi (e->d_name);
            Stat s;
            if (pid > 0 && readStat ("/proc/" + std::to_string (pid) + "/stat", s))
                all[pid] = s;
        }
        closedir (dir);
    }

    ProcessTimes tree;
    // This walks the tree depth first with a stack. Each process popped scans the whole map for
    // its children, so a root missing from the map still brings in its children.
    std::vector<pid_t> open { root };
    while (! open.empty())
    {
        const pid_t pid = open.back();
        open.pop_back();
        if (const auto it = all.find (pid); it != all.end())
            tree[pid] = it->second.time;
        for (const auto& [child, s] : all)
            if (s.parent == pid)
                open.push_back (child);
    }
    return tree;
}

ProcessTimes threadTimesOfTree (pid_t root)
{
    ProcessTimes threads;
    for (const auto& [pid, process] : timesOfTree (root))
    {
        const auto tasks = "/proc/" + std::to_string (pid) + "/task";
        DIR* dir = opendir (tasks.c_str());
        if (dir == nullptr)
            continue;
        while (const dirent* e = readdir (dir))
        {
            const pid_t tid = (pid_t) std::atoi (e->d_name);
            Stat s;
            if (tid > 0 && readStat (tasks + "/" + e->d_name + "/stat", s))
                threads[tid] = { process.name + ": " + s.time.name, s.time.ticks };
        }
        closedir (dir);
    }
    return threads;
}

std::map<std::string, double> sharesByName (const ProcessTimes& before, const ProcessTimes& after, double seconds)
{
    // As an example, at 100 ticks per second, 50 ticks used over 2 s gives 100 * 50 / (100 * 2) =
    // 25 percent.
    const double ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    std::map<std::string, double> shares;
    for (const auto& [pid, now] : after)
    {
        const auto was = before.find (pid);
        const long long used = now.ticks - (was != before.end() ? was->second.ticks : 0);
        // Entries with the same name add together, so several processes or threads with one name
        // give a single total.
        shares[now.name] += 100.0 * (double) used / (ticksPerSecond * seconds);
    }
    return shares;
}
} // namespace idle
