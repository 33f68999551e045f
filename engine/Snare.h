#pragma once

#include "PerArch.h"
#include "Xorshift.h"

#include <cmath>

// The snare wires: they follow the loudness of the head they lie on, and while it passes a
// threshold they buzz, as noise bursts through a band-pass. Below the threshold the filter rings
// out on its own, and its tail is cut at 1e-20 so that it does not linger.
struct Snare
{
    double b0 = 0, b2 = 0, a1 = 0, a2 = 0; // band-pass (b1 is 0)
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double env = 0; // the head's followed loudness

    // source: the head's motion; amount: the snare parameter (> 0).
    RUMBARD_INLINE double step (double source, double amount, std::uint32_t& seed)
    {
        env = env + (std::fabs (source) - env) * 0.004;
        const double over = env - 0.015;
        double y;
        if (over > 0)
        {
            const double r1 = xorshiftDraw (seed);
            const double r2 = xorshiftDraw (seed);
            const double x = (2 * r1 - 1) * over * amount * (r2 < 0.35 ? 2.2 : 0.6);
            y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
        }
        else
        {
            y = -a1 * y1 - a2 * y2 + b2 * x2;
            if (std::fabs (y) < 1e-20)
                y = 0;
            x2 = x1;
            x1 = 0;
        }
        y2 = y1;
        y1 = y;
        return y;
    }
};
