#pragma once

#include <vector>

// The output's look-ahead peak limiter: the signal is delayed by `lookahead` samples, and the gain
// that keeps each sample within `ceiling` is ramped in over the window before the sample leaves
// the delay line, then released with a 0.1 s time constant. Used by the audio thread only
// (prepare and process never run at the same time).
struct LookaheadLimiter
{
    int lookahead = 0;     // M, the delay in samples
    int windowLength = 0;  // W = M + 1; 0 until prepared, and the limiter is then off
    int writeIndex = 0;    // ring slot of the current sample
    int reducingCount = 0; // entries of gainWindow below 1
    float ceiling = 1.0f;
    float releaseCoef = 0.0f;
    float gain = 1.0f;
    std::vector<float> delayL, delayR, gainWindow, minHistory;

    static constexpr float CEILING = 0.8912509f; // -1 dBFS
    static constexpr double LOOKAHEAD_SECONDS = 0.0015;
    static constexpr float RELEASE_SECONDS = 0.1f;

    static int lookaheadFor (double sampleRate);

    // Sizes the window for the rate and empties the delay lines; the gain starts at 1.
    void prepare (double sampleRate);

    // Limits a block in place. `right` is null for a mono output. A sample that is not a finite
    // number enters the delay line as silence.
    void process (float* left, float* right, int numSamples) noexcept;
};
