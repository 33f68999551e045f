#pragma once

#include <map>
#include <string>
#include <sys/types.h>

// Processor time, read from /proc, of a process and of every process below it (the web view's
// helper and WebKit's processes), by process id with each one's name.
namespace idle
{
struct ProcessTime
{
    std::string name;    // the command as /proc shows it (at most 15 characters)
    long long ticks = 0; // user and system time, in clock ticks
};

using ProcessTimes = std::map<pid_t, ProcessTime>;

ProcessTimes timesOfTree (pid_t root);

// The same for every thread of those processes, each named "process: thread", by thread id.
ProcessTimes threadTimesOfTree (pid_t root);

// Each process's share of one core between two readings, in percent, summed by name; a process
// that started in between counts from zero, one that ended is left out.
std::map<std::string, double> sharesByName (const ProcessTimes& before, const ProcessTimes& after, double seconds);
} // namespace idle
