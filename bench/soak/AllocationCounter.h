#pragma once

#include <cstdint>
#include <cstdio>

// Counts the heap calls (malloc, calloc, realloc, free and the aligned forms; operator new and
// delete end in these) that a thread makes while it has counting switched on, and remembers a
// call stack for each distinct place they came from. The allocator functions are replaced in
// this program and forward to the C library's own, so every library the program loads is seen.
namespace soak
{
struct AllocationCounts
{
    std::uint64_t allocations = 0; // malloc, calloc, realloc, aligned forms
    std::uint64_t frees = 0;       // free of a non-null pointer, realloc to size 0
};

// Counting on the calling thread, for a scope (processBlock calls).
class CountAllocationsHere
{
public:
    CountAllocationsHere() noexcept;
    ~CountAllocationsHere();
    CountAllocationsHere (const CountAllocationsHere&) = delete;
    CountAllocationsHere& operator= (const CountAllocationsHere&) = delete;
};

// Totals of the calls made with counting on, from every thread.
AllocationCounts countedAllocations() noexcept;

// Heap calls of the whole process, counted or not.
AllocationCounts allAllocations() noexcept;

// Loads what stack capture needs, so that it allocates nothing later. Call once at start.
void prepareStackCapture();

// Prints each distinct call stack seen with counting on (at most a few), with its count.
void printAllocationSites (std::FILE* out);

// Forgets the call stacks recorded so far.
void clearAllocationSites();
} // namespace soak
