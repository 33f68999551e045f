#pragma once

// Holds the thread's floating-point mode at flush-to-zero and denormals-are-zero for its
// lifetime, then gives back the mode it found.
//
// Between strokes the short-lived resonators decay through the subnormal range; on many x86-64
// processors every operation on such a value costs a hundred cycles or more, so a render that
// left the caller's mode alone would run at a speed set by whoever called it. Only values that
// would have been subnormal change (they become zero); they lie some 270 orders of magnitude
// below the quietest sample a float output can hold.
#if defined(__SSE2__)
#include <xmmintrin.h>

class FlushDenormals
{
public:
    FlushDenormals() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | flushBits); }
    ~FlushDenormals() { _mm_setcsr (saved); }

    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
    static constexpr unsigned flushBits = 0x8040u;

private:
    const unsigned saved;
};
#else
// Other processors: the caller's mode stands.
class FlushDenormals
{
public:
    FlushDenormals() noexcept {}
};
#endif
