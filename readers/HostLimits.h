#pragma once

#include <Usable.h>

#include <cmath>

// Bounds for values that reach the processor from hosts and saved states. Every value a working
// host or the page produces passes through unchanged; the rest is brought to something the
// audio chain can carry without crashing, allocating without bound or producing non-numbers.
namespace hm
{
// Sample rates: the engine's own rule (a rate that is not a positive number plays as 48 kHz, and
// rates start at 1 Hz), with a lower top for hosts. The engine's top only keeps its arithmetic
// finite; a host's rate also sizes the room's impulse of up to five seconds, two channels of
// floats: 31 MB at this top, 400 MB at the engine's, before the convolution's own copies.
inline constexpr double MAX_SAMPLE_RATE = 768000.0;

inline double usableSampleRate (double sr)
{
    return std::fmin (usable::sampleRate (sr), MAX_SAMPLE_RATE);
}

// Announced block sizes: the working buffers are prepared for at most this many samples.
inline constexpr int MAX_PREPARED_BLOCK = 1 << 20;

// The room length in seconds: within [0.4, 5]. A value that is not a number stays one, for a
// caller that then keeps the length it has.
inline double clampRoomSeconds (double v)
{
    return v < 0.4 ? 0.4 : (v > 5.0 ? 5.0 : v);
}

// The room length as a state sets it: 2.6 for a value that is not a number.
inline double limitRoomSeconds (double v)
{
    if (std::isnan (v))
        return 2.6;
    return clampRoomSeconds (v);
}

// The wet gain as the chain applies it: the page sends 0 to 0.9; anything not finite is dry.
inline float usableWet (float w)
{
    if (! std::isfinite (w))
        return 0.0f;
    return std::fmin (std::fmax (w, 0.0f), 4.0f);
}
} // namespace hm
