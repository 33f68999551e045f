#pragma once

// Banks of two-pole resonators stepped through a run of samples with their state held in vector
// registers. Each lane is one mode, computed with exactly the scalar operations the drum's
// description gives, so results match a one-mode-at-a-time loop bit for bit.

#include <cstring>

namespace bank
{
using v4 = double __attribute__ ((vector_size (32)));

inline v4 load (const double* p)
{
    v4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store (double* p, v4 v) { std::memcpy (p, &v, sizeof v); }

inline v4 magnitude (v4 v)
{
    using bits = long long __attribute__ ((vector_size (32)));
    return (v4) ((bits) v & (bits) { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
}

// One bank's part in a joint step: y = a1·(y1·dm) - a2·(y2·dm) + drive (g, j) for `groups` × 4
// modes through a run, out[j·stride + mode] receiving y. An undamped bank passes dm = 1, which
// leaves the state as it is. Several banks step in one pass over the run, so that the steps of
// small banks overlap with the others' instead of each bank's chain of samples waiting on itself.
// Given envp, the part also runs the modes' envelope followers on each fresh y: jump to |y|,
// otherwise fall by 0.9997 a sample.
template <int groups, typename Drive>
struct Part
{
    const double* dm;
    const double* a1p;
    const double* a2p;
    double* y1p;
    double* y2p;
    double* out;
    int stride;
    Drive drive;
    double* envp = nullptr;
    v4 y1[groups] {}, y2[groups] {}, a1[groups] {}, a2[groups] {}, e[groups] {};

    __attribute__ ((always_inline)) void begin()
    {
        for (int g = 0; g < groups; ++g)
        {
            y1[g] = load (y1p + 4 * g);
            y2[g] = load (y2p + 4 * g);
            a1[g] = load (a1p + 4 * g);
            a2[g] = load (a2p + 4 * g);
            if (envp != nullptr)
                e[g] = load (envp + 4 * g);
        }
    }

    __attribute__ ((always_inline)) void at (int j)
    {
        const double d = dm[j];
#pragma GCC unroll 16
        for (int g = 0; g < groups; ++g)
        {
            const v4 d1 = y1[g] * d;
            const v4 d2 = y2[g] * d;
            const v4 y = a1[g] * d1 - a2[g] * d2 + drive (g, j);
            y2[g] = d1;
            y1[g] = y;
            store (out + j * stride + 4 * g, y);
            if (envp != nullptr)
            {
                const v4 mag = magnitude (y);
                const v4 fall = e[g] * 0.9997;
                e[g] = mag > e[g] ? mag : fall;
            }
        }
    }

    __attribute__ ((always_inline)) void end()
    {
        for (int g = 0; g < groups; ++g)
        {
            store (y1p + 4 * g, y1[g]);
            store (y2p + 4 * g, y2[g]);
            if (envp != nullptr)
                store (envp + 4 * g, e[g]);
        }
    }
};

template <int groups, typename Drive>
Part<groups, Drive> part (const double* dm, const double* a1, const double* a2, double* y1, double* y2, double* out, int stride, Drive drive)
{
    return { dm, a1, a2, y1, y2, out, stride, drive };
}

// The banks through `len` samples in one pass: at each sample, each bank in the order given.
template <typename... Parts>
__attribute__ ((always_inline)) inline void stepTogether (int len, Parts&... parts)
{
    (parts.begin(), ...);
    for (int j = 0; j < len; ++j)
        (parts.at (j), ...);
    (parts.end(), ...);
}

} // namespace bank
