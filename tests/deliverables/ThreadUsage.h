#pragma once

#include <juce_core/juce_core.h>

// What the calling thread spent on a step, from the kernel's own count: processor time, page
// faults that had to read the disk and those that did not, and how often it gave the processor up
// to wait (for the X server, a pipe, a lock) or had it taken away (by a busy machine). A slow step
// with little processor time waited; many major faults say it waited for the disk.
namespace deliverables
{
struct ThreadUsage
{
    double cpuMs = 0;
    long majorFaults = 0, minorFaults = 0, waits = 0, preempted = 0;

    static ThreadUsage now();
    ThreadUsage operator- (const ThreadUsage& earlier) const;
    juce::String describe() const;
};
} // namespace deliverables
