#pragma once

// Banks of two-pole resonators, and their step through a run of samples with the state held in
// vector registers of four or eight modes. Each lane is one mode and does exactly the scalar
// operations of one mode, in the same order (no fused multiply-add, no reassociation), so a bank
// gives the same bits as a loop over its modes one at a time, whatever the width, and as the
// page's script engine.

#include <algorithm>
#include <cstring>
#include <type_traits>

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
using v8 = double __attribute__ ((vector_size (64)));

template <typename V = v4>
inline V load (const double* p)
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
inline void store (double* p, V v)
{
    std::memcpy (p, &v, sizeof v);
}

template <typename V>
inline V magnitude (V v)
{
    using bits4 = long long __attribute__ ((vector_size (32)));
    using bits8 = long long __attribute__ ((vector_size (64)));
    using bits = std::conditional_t<sizeof (V) == 64, bits8, bits4>;
    return (V) ((bits) v & 0x7fffffffffffffffLL);
}

// How a drive reads its inputs: `count` modes from p, one vector of the part's width.
template <typename V>
struct Lanes
{
    static constexpr int count = (int) (sizeof (V) / sizeof (double));
    V operator() (const double* p) const { return load<V> (p); }
};

// One bank's part in a joint step: y = a1·(y1·dm) - a2·(y2·dm) + drive (lanes, m, j) for its modes
// through a run, in vectors of V, out[j·count + mode] receiving y; drive gives the vector of the
// modes from m on at sample j, read through lanes. An undamped bank passes dm = 1, which leaves the state as it is.
// Several banks step in one pass over the run, so that the steps of small banks overlap with the
// others' instead of each bank's chain of samples waiting on itself. Given envp, the part also
// runs the modes' envelope followers on each fresh y: jump to |y|, otherwise fall by 0.9997 a
// sample.
template <typename V, int count, typename Drive>
struct Part
{
    static constexpr int width = Lanes<V>::count;
    static constexpr int groups = count / width;
    const double* dm;
    const double* a1p;
    const double* a2p;
    double* y1p;
    double* y2p;
    double* out;
    Drive drive;
    double* envp = nullptr;
    V y1[groups] {}, y2[groups] {}, a1[groups] {}, a2[groups] {}, e[groups] {};

    __attribute__ ((always_inline)) void begin()
    {
        for (int g = 0; g < groups; ++g)
        {
            y1[g] = load<V> (y1p + width * g);
            y2[g] = load<V> (y2p + width * g);
            a1[g] = load<V> (a1p + width * g);
            a2[g] = load<V> (a2p + width * g);
            if (envp != nullptr)
                e[g] = load<V> (envp + width * g);
        }
    }

    __attribute__ ((always_inline)) void at (int j)
    {
        const double d = dm[j];
#pragma GCC unroll 16
        for (int g = 0; g < groups; ++g)
        {
            const V d1 = y1[g] * d;
            const V d2 = y2[g] * d;
            const V y = a1[g] * d1 - a2[g] * d2 + drive (Lanes<V> {}, width * g, j);
            y2[g] = d1;
            y1[g] = y;
            store (out + j * count + width * g, y);
            if (envp != nullptr)
            {
                const V mag = magnitude (y);
                const V fall = e[g] * 0.9997;
                e[g] = mag > e[g] ? mag : fall;
            }
        }
    }

    __attribute__ ((always_inline)) void end()
    {
        for (int g = 0; g < groups; ++g)
        {
            store (y1p + width * g, y1[g]);
            store (y2p + width * g, y2[g]);
            if (envp != nullptr)
                store (envp + width * g, e[g]);
        }
    }
};

// A bank's part, writing its outputs for sample j to out[j], in vectors of V where the bank has
// whole vectors of V's width, else of four modes.
template <typename V, int count, typename Drive>
auto part (const double* dm, ResonatorBank<count>& r, double (*out)[count], Drive drive)
{
    static_assert (count % 4 == 0, "banks run four modes a vector");
    using Width = std::conditional_t<count % Lanes<V>::count == 0, V, v4>;
    return Part<Width, count, Drive> { dm, r.a1, r.a2, r.y1, r.y2, out[0], drive };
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
