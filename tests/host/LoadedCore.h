#pragma once

#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

// A machine whose cores are all taken, within this process: while it lives, every thread of the
// process (and every thread they start, such as a loaded plug-in's) runs on one core, shared with
// threads that only spin. Work that a plug-in hands to a thread of its own then finishes long
// after the call that handed it over has returned, as it does on a busy machine.
class LoadedCore
{
public:
    explicit LoadedCore (int spinners = 2);
    ~LoadedCore();

    LoadedCore (const LoadedCore&) = delete;
    LoadedCore& operator= (const LoadedCore&) = delete;

private:
    cpu_set_t processCores {};
    std::vector<std::pair<pid_t, cpu_set_t>> saved; // each thread's cores before
    std::atomic<bool> stop { false };
    std::vector<std::thread> spinning;
};
