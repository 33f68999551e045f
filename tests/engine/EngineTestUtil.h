#pragma once

#include "RumbardEngine.h"

#include <cmath>
#include <limits>
#include <vector>

inline constexpr double noPos = std::numeric_limits<double>::quiet_NaN();

struct Render
{
    std::vector<float> L, R;
};

inline Render render (RumbardEngine& e, int n)
{
    Render r { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    e.process (r.L.data(), r.R.data(), n);
    return r;
}

inline float peakOf (const std::vector<float>& v)
{
    float p = 0;
    for (float x : v)
        p = std::fmax (p, std::fabs (x));
    return p;
}

// Slots of the force ring that hold force not yet rendered.
inline int pendingForce (const RumbardEngine& e)
{
    int count = 0;
    for (double f : e.fPulse)
        count += f != 0 ? 1 : 0;
    return count;
}

// Highest output the stage can give: the limiter's release step may let one sample reach
// 0.89 / limRel before the soft clip.
inline double outputBound (double sr)
{
    const double limited = 0.89 * std::exp (1 / (0.08 * sr));
    return limited / (1 + 0.12 * limited);
}
