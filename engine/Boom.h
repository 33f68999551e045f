#pragma once

#include "PerArch.h"

// The air inside the body: one two-pole resonator tuned below the head's fundamental, driven by
// the head's axisymmetric modes and the beater's force, and damped with the head.
struct Boom
{
    double a1 = 0, a2 = 0, b = 0, y1 = 0, y2 = 0;
    double level = 0; // the body's share of boom in the mix

    RUMBARD_INLINE double step (double damping, double drive)
    {
        const double y = a1 * y1 * damping - a2 * y2 * damping + b * drive;
        y2 = y1 * damping;
        y1 = y;
        return y;
    }
};
