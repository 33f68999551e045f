#pragma once

#include <cstdint>

// The engine's pseudo-random source: a 32-bit xorshift generator (shifts 13, 17, 5) whose state
// lives with its owner, so that the engine's noise and the upper band's spread each keep their
// own sequence. The page's script engine draws the same sequence, which is why the arithmetic is
// exactly this.
inline double xorshiftDraw (std::uint32_t& state)
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x / 4294967296.0;
}
