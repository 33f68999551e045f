#pragma once

#include "PerArch.h"

#include <algorithm>
#include <cmath>

// What every sample passes on its way out, per channel: a treble lift, a DC blocker, a peak
// limiter shared by both channels (so the stereo image holds) and a soft clip.

// Adds air times the change since the previous sample.
struct AirLift
{
    double last = 0;

    RUMBARD_INLINE double process (double x, double air)
    {
        const double change = x - last;
        last = x;
        return x + air * change;
    }
};

// One pole at 0.9995, one zero at DC.
struct DcBlocker
{
    double lastIn = 0, out = 0;

    RUMBARD_INLINE double process (double x)
    {
        out = x - lastIn + 0.9995 * out;
        lastIn = x;
        return out;
    }
};

struct OutputStage
{
    AirLift airL, airR;
    DcBlocker dcL, dcR;
    double limiterEnv = 0; // the limiter's peak follower: instant attack, 80 ms release

    RUMBARD_INLINE void process (double& l, double& r, double air, double limiterRelease)
    {
        l = dcL.process (airL.process (l, air));
        r = dcR.process (airR.process (r, air));

        const double peak = std::max (std::fabs (l), std::fabs (r));
        limiterEnv = peak > limiterEnv ? peak : limiterEnv * limiterRelease;
        if (limiterEnv > 0.89)
        {
            const double gain = 0.89 / limiterEnv;
            l = l * gain;
            r = r * gain;
        }

        l = l / (1 + 0.12 * std::fabs (l));
        r = r / (1 + 0.12 * std::fabs (r));
    }
};
