#pragma once

#include "PerArch.h"
#include "Xorshift.h"

// The beater's click: a burst of noise that falls by 0.985 a sample, smoothed by a one-pole
// low-pass and then high-passed, so that it is a short bright tick rather than a hiss. Silent,
// and drawing nothing, once the burst has fallen below 1e-5.
struct BeaterClick
{
    double env = 0, lowPass = 0, highPass = 0, lastLowPass = 0;

    RUMBARD_INLINE double step (std::uint32_t& seed)
    {
        if (! (env > 1e-5))
            return 0;
        const double noise = (2 * xorshiftDraw (seed) - 1) * env;
        env = env * 0.985;
        lowPass = lowPass + 0.5 * (noise - lowPass);
        const double hp = 0.96 * (highPass + lowPass - lastLowPass);
        lastLowPass = lowPass;
        highPass = hp;
        return hp;
    }
};
