/*
 * Reads the calling thread's kernel counters and subtracts two readings to get what a step cost.
 */
#include "ThreadUsage.h"

#include <sys/resource.h>

namespace deliverables
{
ThreadUsage ThreadUsage::now()
{
    rusage u {};
    // RUSAGE_THREAD counts only the calling thread, so now() must run on the thread being
    // measured.
    getrusage (RUSAGE_THREAD, &u);
    const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
    // User and system time are summed into one processor-time figure in milliseconds.
    return { ms (u.ru_utime) + ms (u.ru_stime), u.ru_majflt, u.ru_minflt, u.ru_nvcsw, u.ru_nivcsw };
}

ThreadUsage ThreadUsage::operator- (const ThreadUsage& e) const
{
    return { cpuMs - e.cpuMs, majorFaults - e.majorFaults, minorFaults - e.minorFaults, waits - e.waits,
             preempted - e.preempted };
}

juce::String ThreadUsage::describe() const
{
    return juce::String (cpuMs, 1) + " ms of processor time, " + juce::String (majorFaults)
        + " page faults read from disk, " + juce::String (minorFaults) + " other page faults, " + juce::String (waits)
        + " waits, " + juce::String (preempted) + " times preempted";
}
} // namespace deliverables
