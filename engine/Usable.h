#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Guards for values that reach the engine from outside (saved states, page messages, hosts).
// Every value the instrument's own controls can produce passes through them unchanged; a value
// outside what the arithmetic can carry (not a number, infinite, absurdly large) is replaced where
// it is used, so the drum never renders non-numbers.
namespace usable
{
inline double finiteOr (double v, double fallback)
{
    return std::isfinite (v) ? v : fallback;
}

// Not finite: the fallback; otherwise limited to [lo, hi].
inline double within (double v, double lo, double hi, double fallback)
{
    return std::isfinite (v) ? std::fmin (std::fmax (v, lo), hi) : fallback;
}

// floor(x + 0.5) as an integer, saturating at the type's range (a non-number gives 0).
template <typename Int>
Int roundHalfUp (double x)
{
    const double r = std::floor (x + 0.5);
    if (std::isnan (r))
        return 0;
    constexpr double lo = (double) std::numeric_limits<Int>::min();
    constexpr double hi = (double) std::numeric_limits<Int>::max() / 2; // room for adding a clock value
    return (Int) std::fmin (std::fmax (r, lo), hi);
}

inline std::int64_t addClock (std::int64_t clock, std::int64_t delta)
{
    std::int64_t sum;
    if (__builtin_add_overflow (clock, delta, &sum))
        return delta > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Usable ranges of the engine's inputs.
inline double sampleRate (double sr)
{
    return std::isfinite (sr) && sr > 0 ? std::fmin (std::fmax (sr, 1.0), 1.0e7) : 48000.0;
}
inline double size (double inches)
{
    return std::isfinite (inches) && inches > 0 ? std::fmin (std::fmax (inches, 0.5), 10000.0) : 36.0;
}
inline double semitones (double v)
{
    return within (v, -120, 120, 0);
}
inline double level (double v, double fallback)
{
    return within (v, -1000, 1000, fallback);
}
} // namespace usable
