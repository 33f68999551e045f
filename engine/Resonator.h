#pragma once

#include <cmath>

// Coefficients of the two-pole resonator y = a1·y1 - a2·y2 + b·x for a frequency f in Hz and a
// ring time T in seconds (the free ring falls by 60 dB in T).
struct ResonatorCoefs
{
    double a1, a2, b;
};

// The pole radius for a ring time: r = exp(-6.91/(T·sr)).
inline double ringRadius (double T, double sr)
{
    return std::exp (-6.91 / (T * sr));
}

inline ResonatorCoefs resonatorCoefsForRadius (double f, double r, double sr)
{
    const double w = 2 * M_PI * f / sr;
    return { 2 * r * std::cos (w), r * r, std::sin (w) };
}

inline ResonatorCoefs resonatorCoefs (double f, double T, double sr)
{
    return resonatorCoefsForRadius (f, ringRadius (T, sr), sr);
}

// Band-pass of constant 0 dB peak gain (audio-EQ cookbook) for a centre w0 in radians per sample.
struct BandPassCoefs
{
    double b0, b2, a1, a2;
};

inline BandPassCoefs bandPassCoefs (double w0, double twoQ)
{
    const double alpha = std::sin (w0) / twoQ;
    const double a0 = 1 + alpha;
    return { alpha / a0, -alpha / a0, -2 * std::cos (w0) / a0, (1 - alpha) / a0 };
}
