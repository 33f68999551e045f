// Replacements for the C library's allocator entry points, forwarding to glibc's own
// (__libc_malloc and friends), with a per-thread switch that counts the calls and records where
// they come from. Defined in the executable, they take the place of glibc's for every library.

#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <string>

// glibc's internal allocator entry points. The replacements below forward to these, because
// calling malloc from inside malloc would call the replacement again.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
// Sites live in fixed arrays with no heap use, since recording runs inside the allocator. Once
// MAX_SITES distinct stacks are stored, calls from new stacks are only tallied in unrecordedSites.
constexpr int MAX_SITES = 12;
constexpr int MAX_FRAMES = 24;
constexpr int KEY_FRAMES = 12; // frames that tell two sites apart

// One distinct call stack. key is the hash that identifies it, frames keeps the whole captured
// stack for printing, and count is how many calls matched.
struct Site
{
    std::uint64_t key = 0;
    void* frames[MAX_FRAMES] {};
    int depth = 0;
    std::uint64_t count = 0;
    bool isFree = false;
};

// Set by CountAllocationsHere for its scope; being thread_local, it affects the calling thread
// only.
thread_local bool counting = false;
thread_local bool inHook = false; // the recording itself must not be counted

std::atomic<std::uint64_t> countedAllocs { 0 }, countedFrees { 0 };
// The all* totals take every call from any thread, while the counted* totals take only calls made
// with counting on.
std::atomic<std::uint64_t> allAllocs { 0 }, allFrees { 0 };

// A spin lock over sites, siteCount and unrecordedSites; test_and_set and clear need no heap.
std::atomic_flag sitesBusy = ATOMIC_FLAG_INIT;
Site sites[MAX_SITES];
int siteCount = 0;
std::uint64_t unrecordedSites = 0;

void recordSite (bool isFree)
{
    void* frames[MAX_FRAMES];
    const int depth = backtrace (frames, MAX_FRAMES);
    // The key starts from isFree, so an allocation and a free from the same stack stay separate
    // sites. Frame 0 lies inside recordSite and is skipped, and only frames 1 to KEY_FRAMES-1 are
    // mixed in: with depth 5, frames 1 to 4 are hashed, and stacks that differ only deeper share a
    // site.
    std::uint64_t key = isFree ? 1 : 0;
    for (int i = 1; i < depth && i < KEY_FRAMES; ++i) // 0 is this file's own
        key = key * 1000003u ^ (std::uint64_t) (std::uintptr_t) frames[i];

    while (sitesBusy.test_and_set (std::memory_order_acquire))
    {}
    int i = 0;
    // A linear search over at most MAX_SITES (12) entries.
    while (i < siteCount && sites[i].key != key)
        ++i;
    if (i < siteCount)
        ++sites[i].count;
    else if (siteCount < MAX_SITES)
    {
        auto& s = sites[siteCount++];
        s.key = key;
        s.depth = depth;
        s.count = 1;
        s.isFree = isFree;
        // Only the first call with a given key stores its frames; later matches just add to count.
        std::memcpy (s.frames, frames, sizeof (void*) * (std::size_t) depth);
    }
    else
        ++unrecordedSites;
    sitesBusy.clear (std::memory_order_release);
}

// Every call raises the process-wide totals. The counted path runs only when this thread has
// counting on and is not already inside the hook.
inline void noteCall (bool isFree)
{
    (isFree ? allFrees : allAllocs).fetch_add (1, std::memory_order_relaxed);
    if (! counting || inHook)
        return;
    inHook = true;
    (isFree ? countedFrees : countedAllocs).fetch_add (1, std::memory_order_relaxed);
    recordSite (isFree);
    inHook = false;
}

// The function at an offset of a binary whose symbol is not exported, from its symbol table.
std::string lookUpLocal (const std::string& binary, const std::string& offset)
{
    const std::string command = "addr2line -f -C -e '" + binary + "' " + offset + " 2>/dev/null";
    std::string name;
    if (std::FILE* p = popen (command.c_str(), "r"))
    {
        char line[512];
        if (std::fgets (line, sizeof (line), p) != nullptr)
            name = line;
        pclose (p);
    }
    while (! name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name == "??" ? std::string() : name;
}

std::string shortened (std::string name)
{
    // Names over 160 characters are cut to 157 and followed by "...", 160 in all.
    return name.size() > 160 ? name.substr (0, 157) + "..." : name;
}

// "binary(mangled+0x12) [0x...]" with the name made readable, looked up for local functions.
std::string readableFrame (const char* symbol)
{
    std::string text (symbol);
    const auto open = text.find ('('), plus = text.find ('+', open);
    if (open == std::string::npos || plus == std::string::npos)
        return text;
    // A '+' right after '(' means the frame has no exported symbol. The offset is then resolved by
    // addr2line against the binary path that precedes '('.
    if (plus == open + 1)
    {
        const auto close = text.find (')', plus);
        const auto name = lookUpLocal (text.substr (0, open), text.substr (plus + 1, close - plus - 1));
        return name.empty() ? text : shortened (name) + "  " + text.substr (open);
    }
    // Otherwise the text between '(' and '+' is demangled, keeping the mangled name if that fails,
    // and "+offset) [address]" follows it.
    const auto mangled = text.substr (open + 1, plus - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status);
    std::string name (status == 0 && demangled != nullptr ? demangled : mangled.c_str());
    std::free (demangled);
    return shortened (name) + "  " + text.substr (plus);
}
} // namespace

extern "C"
{
void* malloc (std::size_t size)
{
    noteCall (false);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteCall (false);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // realloc counts as a free only when it releases a non-null pointer with size 0. Every other
    // realloc counts as an allocation, realloc(nullptr, n) included.
    noteCall (p != nullptr && size == 0);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    // free(nullptr) is neither counted nor recorded.
    if (p != nullptr)
        noteCall (true);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteCall (false);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteCall (false);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    // A bad alignment returns EINVAL before anything is counted. For example, 24 fails because 24
    // & 23 is 16; 16 passes because 16 & 15 is 0.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    noteCall (false);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace soak
{
CountAllocationsHere::CountAllocationsHere() noexcept
{
    // The flag is plain, not a depth: the destructor sets it false whatever it was before.
    counting = true;
}
CountAllocationsHere::~CountAllocationsHere()
{
    counting = false;
}

AllocationCounts countedAllocations() noexcept
{
    return { countedAllocs.load(), countedFrees.load() };
}
AllocationCounts allAllocations() noexcept
{
    return { allAllocs.load(), allFrees.load() };
}

void prepareStackCapture()
{
    void* frames[4];
    backtrace (frames, 4); // loads the unwinder
}

void printAllocationSites (std::FILE* out)
{
    while (sitesBusy.test_and_set (std::memory_order_acquire))
    {}
    for (int i = 0; i < siteCount; ++i)
    {
        const auto& s = sites[i];
        std::fprintf (out, "  site %d: %llu %s, call stack:\n", i + 1, (unsigned long long) s.count,
                      s.isFree ? "frees" : "allocations");
        char** symbols = backtrace_symbols (s.frames, s.depth);
        // Printing starts at frame 1, leaving out frame 0 inside recordSite, just as the key does.
        for (int f = 1; f < s.depth; ++f)
            std::fprintf (out, "    %s\n", symbols != nullptr ? readableFrame (symbols[f]).c_str() : "?");
        std::free (symbols);
    }
    if (unrecordedSites > 0)
        std::fprintf (out, "  (%llu calls from further sites not recorded)\n", (unsigned long long) unrecordedSites);
    sitesBusy.clear (std::memory_order_release);
}
void clearAllocationSites()
{
    while (sitesBusy.test_and_set (std::memory_order_acquire))
    {}
    // Only the site list and the unrecorded tally are reset; the atomic totals keep running, and
    // stored entries are overwritten as new sites arrive.
    siteCount = 0;
    unrecordedSites = 0;
    sitesBusy.clear (std::memory_order_release);
}
} // namespace soak
