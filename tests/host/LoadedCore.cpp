/*
 * The constructor records the process's allowed cores, pins the calling thread and every thread
 * listed under /proc/self/task to the core it is running on, and only then starts the spinners, so
 * they start on that one core too. The destructor has to stop and join the spinners before it
 * hands cores back.
 */
#include "LoadedCore.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// Each directory under /proc/self/task is named by a thread id. The list is a snapshot, so threads
// started or ended after it is taken are not in it.
std::vector<pid_t> threadsOfThisProcess()
{
    std::vector<pid_t> ids;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        ids.push_back ((pid_t) entry.getFile().getFileName().getIntValue());
    return ids;
}
} // namespace

LoadedCore::LoadedCore (int spinners)
{
    sched_getaffinity (0, sizeof (processCores), &processCores);
    const int core = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO (&one);
    // sched_getcpu returns -1 when it fails, and core 0 is used in that case.
    CPU_SET (core < 0 ? 0 : core, &one);

    for (const auto id : threadsOfThisProcess())
    {
        cpu_set_t before;
        if (sched_getaffinity (id, sizeof (before), &before) != 0)
            continue; // ended meanwhile
        saved.emplace_back (id, before);
        sched_setaffinity (id, sizeof (one), &one);
    }
    EXPECT_EQ (sched_setaffinity (0, sizeof (one), &one), 0) << "cannot pin the test to one core";

    for (int i = 0; i < spinners; ++i)
        spinning.emplace_back (
            [this]
            {
                while (! stop.load (std::memory_order_relaxed))
                {}
            });
}

LoadedCore::~LoadedCore()
{
    stop = true;
    for (auto& t : spinning)
        t.join();
    // Threads started meanwhile get the process's cores; the others their own again.
    for (const auto id : threadsOfThisProcess())
        sched_setaffinity (id, sizeof (processCores), &processCores);
    for (const auto& [id, cores] : saved)
        sched_setaffinity (id, sizeof (cores), &cores);
}
