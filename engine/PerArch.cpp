#include "PerArch.h"

namespace
{
bool detectWideVectors()
{
    // The same test the loader's choice of x86-64-v4 versions makes; only GCC builds them here.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("x86-64-v4") != 0;
#else
    return false;
#endif
}

// Once, when the program loads: a render never waits on the test.
const bool wide = detectWideVectors();
} // namespace

bool perArch::wideVectors()
{
    return wide;
}
