#pragma once

#include <cmath>

// Bounds for values that reach the processor from hosts and saved states. Every value a working
// host or the page produces passes through unchanged; the rest is brought to something the
// audio chain can carry without crashing, allocating without bound or producing non-numbers.
namespace hm
{
// Sample rates: a rate that is not a positive number plays as 48 kHz, and rates are kept within
// what an impulse of five seconds can be built for.
inline constexpr double MAX_SAMPLE_RATE = 768000.0;

inline double usableSampleRate (double sr)
{
    if (! std::isfinite (sr) || sr <= 0)
        return 48000.0;
    return std::fmin (std::fmax (sr, 1.0), MAX_SAMPLE_RATE);
}

// Announced block sizes: the working buffers are prepared for at most this many samples.
inline constexpr int MAX_PREPARED_BLOCK = 1 << 20;

// The room length in seconds: within [0.4, 5], and 2.6 for a value that is not a number.
inline double limitRoomSeconds (double v)
{
    if (std::isnan (v))
        return 2.6;
    return v < 0.4 ? 0.4 : (v > 5.0 ? 5.0 : v);
}

// The wet gain as the chain applies it: the page sends 0 to 0.9; anything not finite is dry.
inline float usableWet (float w)
{
    if (! std::isfinite (w))
        return 0.0f;
    return std::fmin (std::fmax (w, 0.0f), 4.0f);
}
} // namespace hm
