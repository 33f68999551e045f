/*
 * Measures a configuration's loudness by rendering a private engine in 128-sample blocks:
 * calibrationPlan sizes the run from the rate, measureCalibration strikes on planned blocks and
 * sums the left channel's energy, and limitCalibration bounds the resulting gain.
 */
#include "Calibration.h"

#include <RumbardEngine.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hm
{
CalibrationPlan calibrationPlan (double sampleRate)
{
    // At 48 kHz: 750 blocks, and 187.5 rounds to a stroke every 188 blocks, at 0, 188, 376 and
    // 564.
    const double blocks = std::ceil ((sampleRate + sampleRate) / CALIB_BLOCK);
    const double every = std::floor (0.5 * sampleRate / CALIB_BLOCK + 0.5);
    CalibrationPlan plan;
    plan.blocks = std::isfinite (blocks) ? (int) std::clamp (blocks, 1.0, 1.0e6) : 1;
    plan.every = std::isfinite (every) ? (int) std::clamp (every, 1.0, 1.0e6) : 1;
    return plan;
}

double limitCalibration (double g)
{
    g = g < CALIB_MAX ? g : CALIB_MAX;
    g = g > CALIB_MIN ? g : CALIB_MIN;
    return g;
}

double measureCalibration (const EngineConfig& config, double sampleRate)
{
    static const std::string hit = "hit", master = "master";
    constexpr double noPosition = std::numeric_limits<double>::quiet_NaN();

    RumbardEngine engine (sampleRate);
    engine.configure (config);
    engine.setParam (master, CALIB_MASTER);

    const auto plan = calibrationPlan (sampleRate);
    float left[CALIB_BLOCK], right[CALIB_BLOCK];
    double sum = 0;
    double count = 0;

    for (int b = 0; b < plan.blocks; ++b)
    {
        if (plan.strokeAt (b))
            engine.trigger (hit, 0.8, noPosition);
        engine.process (left, right, CALIB_BLOCK);
        for (int i = 0; i < CALIB_BLOCK; ++i)
        {
            // Dividing out CALIB_MASTER measures as if at full level.
            const double v = (double) left[i] / CALIB_MASTER;
            sum = sum + v * v;
        }
        count += CALIB_BLOCK;
    }

    const double rms = std::sqrt (sum / std::max (1.0, count)) + 1e-9;
    // The 0.7 power moves only part of the way: a drum 10 times too quiet gets about 5.0.
    return limitCalibration (std::pow (CALIB_TARGET_RMS / rms, 0.7));
}
} // namespace hm
