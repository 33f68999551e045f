#pragma once

#include "EngineTables.h"
#include "HandDecay.h"
#include "PerArch.h"
#include "Usable.h"
#include "Xorshift.h"

#include <algorithm>
#include <cstdint>

// The rustle of a hand on the skin: six bands of noise, each through its own band-pass, each with
// an envelope that rises linearly to a peak and then decays (HandDecay.h). A stroke with a hand
// restarts every band; the noise lasts a quarter second.
class HandNoise
{
public:
    struct Band
    {
        double b0 = 0, b2 = 0, a1 = 0, a2 = 0, gain = 0; // band-pass (b1 is 0) and level
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double t = 1; // seconds since the stroke
        double peak = 0, peakTime = 0, rise = 0, decay = 0, tail = 0;
    };

    Band bands[NBANDS];
    std::int32_t samplesLeft = 0;

    // Allocates the memo: not on the render path.
    void prepare (double sr)
    {
        memo.prepare (sr);
        length = usable::roundHalfUp<std::int32_t> (0.25 * sr);
    }

    void strike (double amount)
    {
        for (int b = 0; b < NBANDS; ++b)
        {
            Band& band = bands[b];
            band.t = 0;
            band.peak = HAND_LV[b].peak * amount * 1.6;
            band.peakTime = HAND_LV[b].peakTime;
            band.rise = HAND_LV[b].rise;
            band.decay = HAND_LV[b].decay;
            band.tail = HAND_LV[b].tail;
        }
        samplesLeft = length;
    }

    // At the start of each render call: which bands are set as a stroke sets them, so that the
    // memo serves them. A stroke during the call sets them so again; a band set otherwise has its
    // decay computed afresh.
    void beginCall()
    {
        for (int b = 0; b < NBANDS; ++b)
            served[b] = HandDecayMemo::serves (b, bands[b].peakTime, bands[b].decay, bands[b].tail);
    }

    RUMBARD_INLINE double step (std::uint32_t& seed, double secondsPerSample)
    {
        if (samplesLeft <= 0)
            return 0;
        --samplesLeft;
        // The memo's row for this sample of the stroke's noise (0 at its first sample), looked up
        // when the first band past its peak needs it.
        const HandDecayMemo::Row* row = nullptr;
        const std::int64_t since = (std::int64_t) length - 1 - samplesLeft;
        double sum = 0;
        for (int b = 0; b < NBANDS; ++b)
        {
            Band& band = bands[b];
            const double t = band.t;
            if (t > 0.25)
                continue;
            double env;
            if (t < band.peakTime)
                env = band.peak * t / band.rise;
            else
            {
                if (row == nullptr)
                    row = memo.at (since, t);
                if (row != nullptr && row->t == t && served[b])
                    env = band.peak * row->decay[b];
                else
                    env = band.peak * handDecay (t, band.peakTime, band.decay, band.tail);
            }
            env = std::min (env, band.peak);
            band.t = t + secondsPerSample;

            const double x = 2 * xorshiftDraw (seed) - 1;
            const double y = band.b0 * x + band.b2 * band.x2 - band.a1 * band.y1 - band.a2 * band.y2;
            band.x2 = band.x1;
            band.x1 = x;
            band.y2 = band.y1;
            band.y1 = y;
            sum = sum + y * band.gain * env;
        }
        return sum;
    }

private:
    HandDecayMemo memo;
    std::int32_t length = 0; // samples of one stroke's noise
    bool served[NBANDS] {};
};
