/*
 * Builds the room's stereo impulse sample by sample from seeded noise, then scales it by the gain
 * roomImpulseGain derives from its RMS.
 */
#include "RoomImpulse.h"

#include <cmath>

namespace hm
{
float roomImpulseGain (double rms, double sampleRate)
{
    constexpr double minimumPower = 0.000125;
    constexpr double level = 0.0012589254117941675;      // -58 dB
    constexpr double scaleAtMinimum = 444148.8852809823; // the scale below for minimumPower
    // Example: an RMS of 0.01 at 44100 Hz gives scale 100 × 0.0012589 × 44100 ≈ 5552, and a gain
    // of about 0.126.
    const double scale = std::isfinite (rms) && rms >= minimumPower ? (1.0 / rms) * level * 44100.0 : scaleAtMinimum;
    return (float) (scale / sampleRate);
}

juce::AudioBuffer<float> makeRoomImpulse (double roomSeconds, double sampleRate)
{
    const double samples = std::floor (roomSeconds * sampleRate);
    // Example: 2.6 s at 48 kHz gives 124800 samples. NaN, infinite and non-positive lengths give
    // an empty buffer, and lengths are capped at 2^28.
    const int len = std::isfinite (samples) && samples > 0 ? (int) std::fmin (samples, 1 << 28) : 0;

    juce::AudioBuffer<float> impulse (2, len);
    juce::Random random (ROOM_SEED);
    double sumSquares = 0;

    for (int ch = 0; ch < 2; ++ch)
    {
        float* out = impulse.getWritePointer (ch);
        double lp = 0;
        for (int i = 0; i < len; ++i)
        {
            const double r = random.nextDouble();
            // A one-pole low-pass of white noise in -1..1.
            lp = lp + 0.35 * ((2 * r - 1) - lp);
            double d = std::pow (1 - (double) i / (double) len, 3.2);
            if (i < ROOM_FADE_IN)
                d = d * ((double) i / ROOM_FADE_IN);
            const double x = d * (lp * 1.6);
            out[i] = (float) x;
            sumSquares += x * x;
        }
    }

    // With len 0 this is NaN, which roomImpulseGain treats as the minimum power.
    const double rms = std::sqrt (sumSquares / (2.0 * len));
    impulse.applyGain (roomImpulseGain (rms, sampleRate));
    return impulse;
}
} // namespace hm
