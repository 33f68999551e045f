#pragma once

// Banks of two-pole resonators, and their step through a run of samples with the state held in
// vector registers. Each lane is one mode and does exactly the scalar operations of one mode, in
// the same order (no fused multiply-add, no reassociation), so a bank gives the same bits as a
// loop over its modes one at a time, and as the page's script engine.

#include <algorithm>
#include <cstring>

// Coefficients and state of `count` resonators y = a1·y1 - a2·y2 + b·x.
template <int count>
struct ResonatorBank
{
    static constexpr int size = count;
    double a1[count] {}, a2[count] {}, b[count] {}, y1[count] {}, y2[count] {};

    void clear()
    {
        for (double* v : { a1, a2, b, y1, y2 })
            std::fill (v, v + count, 0.0);
    }
};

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
// modes through a run, out[j·4·groups + mode] receiving y. An undamped bank passes dm = 1, which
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
            store (out + j * (4 * groups) + 4 * g, y);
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

// A bank's part, writing its outputs for sample j to out[j].
template <int count, typename Drive>
Part<count / 4, Drive> part (const double* dm, ResonatorBank<count>& r, double (*out)[count], Drive drive)
{
    static_assert (count % 4 == 0, "banks run four modes a vector");
    return { dm, r.a1, r.a2, r.y1, r.y2, out[0], drive };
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
