#pragma once

#include <optional>
#include <sys/types.h>

namespace hm::web
{
    /** What a process group is doing, read from /proc: the CPU time its processes have used so
        far and whether any of them is running, waiting for a processor or for the disk. */
    struct GroupActivity
    {
        unsigned long long cpuTicks = 0;
        bool busy = false;
    };

    /** The activity of the processes in group; nothing when none is left. */
    std::optional<GroupActivity> readGroupActivity (pid_t group);
} // namespace hm::web
