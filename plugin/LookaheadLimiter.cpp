/*
 * Limits peaks with a look-ahead: each sample's needed gain enters a ring of W = lookahead + 1
 * slots beside the delayed audio, the ring's minimum is averaged over the last W samples to ramp
 * the gain down before the peak leaves the delay, and a one-pole release brings it back up. Until
 * prepare runs, process leaves audio untouched.
 */
#include "LookaheadLimiter.h"

#include <algorithm>
#include <cmath>

int LookaheadLimiter::lookaheadFor (double sampleRate)
{
    // 1.5 ms is 72 samples at 48 kHz; a rate giving under 2 still gets 1.
    const long m = std::lround (LOOKAHEAD_SECONDS * sampleRate);
    return m < 2 ? 1 : (int) m;
}

void LookaheadLimiter::prepare (double sampleRate)
{
    lookahead = lookaheadFor (sampleRate);
    windowLength = lookahead + 1;
    ceiling = CEILING;
    // A one-pole coefficient for 0.1 s; at 48 kHz about 1/4800 ≈ 0.000208.
    releaseCoef = 1.0f - std::exp (-1.0f / ((float) sampleRate * RELEASE_SECONDS));
    delayL.assign ((size_t) windowLength, 0.0f);
    delayR.assign ((size_t) windowLength, 0.0f);
    gainWindow.assign ((size_t) windowLength, 1.0f);
    minHistory.assign ((size_t) windowLength, 1.0f);
    writeIndex = 0;
    reducingCount = 0;
    gain = 1.0f;
}

void LookaheadLimiter::process (float* left, float* right, int numSamples) noexcept
{
    if (windowLength == 0)
        return;

    const int W = windowLength;
    float* const window = gainWindow.data();
    float* const history = minHistory.data();

    double sum = 0;
    // The running sum is rebuilt from history at each block's start, so drift from its incremental
    // updates lasts at most one block.
    for (int k = 0; k < W; ++k)
        sum += history[k];

    for (int i = 0; i < numSamples; ++i)
    {
        float xl = left[i];
        if (! std::isfinite (xl))
            xl = 0.0f;
        float xr = xl;
        if (right != nullptr)
        {
            xr = right[i];
            if (! std::isfinite (xr))
                xr = 0.0f;
        }

        // The gain this sample needs, entered into the window of the last W samples.
        const float peak = std::max (std::abs (xl), std::abs (xr));
        const float required = peak > ceiling ? ceiling / peak : 1.0f;
        // Counting slots below 1 lets the minimum scan run only while some slot in the window
        // reduces.
        reducingCount += (required < 1.0f ? 1 : 0) - (window[writeIndex] < 1.0f ? 1 : 0);
        window[writeIndex] = required;
        delayL[(size_t) writeIndex] = xl;
        delayR[(size_t) writeIndex] = xr;

        // The window's minimum, averaged over the last W samples: a linear ramp into the
        // reduction that is complete when the loud sample leaves the delay line.
        float m = 1.0f;
        if (reducingCount > 0)
            for (int k = 0; k < W; ++k)
                m = std::min (m, window[k]);

        sum += (double) (float) (m - history[writeIndex]);
        history[writeIndex] = m;
        const float avg = std::min (1.0f, (float) (sum / W));

        // Attack follows the averaged target at once; release eases up at releaseCoef per sample.
        if (gain > avg)
            gain = avg;
        else
            gain = gain + (avg - gain) * releaseCoef;

        int next = writeIndex + 1;
        if (next == W)
            next = 0;

        // The next slot holds the sample written lookahead samples ago; the clamp catches any
        // excess the ramp leaves.
        left[i] = std::clamp (gain * delayL[(size_t) next], -ceiling, ceiling);
        if (right != nullptr)
            right[i] = std::clamp (gain * delayR[(size_t) next], -ceiling, ceiling);
        writeIndex = next;
    }
}
