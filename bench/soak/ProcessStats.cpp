/*
 * Reads the calling thread's CPU time and the process's memory figures from /proc/self/status,
 * getrusage and glibc's mallinfo2, converted to seconds and megabytes.
 */
#include "ProcessStats.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>

namespace soak
{
namespace
{
// A "Name:   1234 kB" line of /proc/self/status, in MB; 0 when missing.
double statusMB (const char* text, const char* name)
{
    const char* at = std::strstr (text, name);
    long kb = 0;
    if (at != nullptr)
        std::sscanf (at + std::strlen (name), " %ld", &kb);
    return (double) kb / 1024.0;
}
} // namespace

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

MemoryFigures memoryNow()
{
    MemoryFigures m;
    if (std::FILE* f = std::fopen ("/proc/self/status", "r"))
    {
        char text[8192];
        // At most 8191 bytes are read, leaving room for the terminator that strstr needs.
        const auto n = std::fread (text, 1, sizeof (text) - 1, f);
        text[n] = '\0';
        std::fclose (f);
        m.residentMB = statusMB (text, "VmRSS:");
        m.peakResidentMB = statusMB (text, "VmHWM:");
    }
    rusage usage {};
    if (getrusage (RUSAGE_SELF, &usage) == 0)
        m.maxRssMB = (double) usage.ru_maxrss / 1024.0;
    const auto info = mallinfo2();
    // uordblks is bytes in use in the heap and hblkhd bytes in mmapped chunks; their sum is
    // converted to MB.
    m.heapInUseMB = (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    return m;
}
} // namespace soak
