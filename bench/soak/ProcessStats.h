#pragma once

#include <cstddef>

// What the process costs: the calling thread's CPU time and the memory figures that Linux and
// glibc keep.
namespace soak
{
// CPU time of the calling thread, in seconds.
double threadSeconds();

struct MemoryFigures
{
    double residentMB = 0;     // VmRSS of /proc/self/status
    double peakResidentMB = 0; // VmHWM of /proc/self/status
    double maxRssMB = 0;       // getrusage's ru_maxrss
    double heapInUseMB = 0;    // mallinfo2: bytes in use, in the heap and in mmapped chunks
};

MemoryFigures memoryNow();
} // namespace soak
