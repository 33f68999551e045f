/*
 * Scans every numeric entry of /proc, parses each process's stat line, and sums the user and
 * system CPU ticks of the live processes in one process group. It also notes whether any of them
 * is running or waiting on the disk. The result is empty when /proc cannot be opened or no live
 * process of the group is found.
 */
#include "GroupActivity.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

namespace hm::web
{
    std::optional<GroupActivity> readGroupActivity (pid_t group)
    {
        auto* proc = opendir ("/proc");

        if (proc == nullptr)
            return std::nullopt;

        GroupActivity activity;
        bool found = false;

        while (auto* entry = readdir (proc))
        {
            char* end = nullptr;
            const auto pid = std::strtol (entry->d_name, &end, 10);

            // Skips entries that are not processes, such as "self": strtol must consume the whole
            // name and give a positive number.
            if (pid <= 0 || *end != 0)
                continue;

            std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
            std::string text;

            if (! std::getline (file, text))
                continue;

            // After the command's closing parenthesis: state, ppid, pgrp, session, tty, tpgid,
            // flags, minflt, cminflt, majflt, cmajflt, utime, stime.
            const auto close = text.rfind (')');

            // The last ')' is used because the command name may itself hold parentheses or spaces.
            // close + 2 skips ") " to the state letter, which must exist.
            if (close == std::string::npos || close + 2 >= text.size())
                continue;

            const char* at = text.c_str() + close + 2;
            const auto state = *at;
            // These are the twelve numbers after the state, in the order listed above. So
            // fields[1] is the group, and fields[10] and fields[11] are utime and stime.
            long fields[12] {};
            char* next = const_cast<char*> (at + 1);

            for (auto& field : fields)
                field = std::strtol (next, &next, 10);

            // Zombies and dead entries are not counted, so a group whose members have all exited
            // gives nothing.
            if (fields[1] != group || state == 'Z' || state == 'X')
                continue;

            found = true;
            activity.cpuTicks +=
                static_cast<unsigned long long> (fields[10]) + static_cast<unsigned long long> (fields[11]);
            activity.busy = activity.busy || state == 'R' || state == 'D';
        }

        closedir (proc);
        return found ? std::optional<GroupActivity> (activity) : std::nullopt;
    }
} // namespace hm::web
