#pragma once

#include <EngineTypes.h>

#include <chrono>

// The loudness calibration: a private engine renders the configuration with default parameters,
// a "hit" of velocity 0.8 every half second for two seconds at a low output level, and the RMS
// of its left channel gives the gain `calib` that brings it part of the way towards -14 dB.
namespace hm
{
inline constexpr int CALIB_BLOCK = 128;
inline constexpr double CALIB_MASTER = 0.02;
inline constexpr double CALIB_TARGET_RMS = 0.19952623149688797; // -14 dB
inline constexpr double CALIB_MIN = 0.02, CALIB_MAX = 80.0;
// The longest a caller waits for a measurement to land: far longer than one takes even at 96 kHz
// on a busy machine. Past it the caller goes on, and the result lands when it comes.
inline constexpr auto CALIB_WAIT = std::chrono::seconds (4);

struct CalibrationPlan
{
    int blocks; // blocks of CALIB_BLOCK samples: two seconds rounded up
    int every;  // a stroke at each block whose number is a multiple of this

    bool strokeAt (int block) const noexcept { return block % every == 0; }
};

// At least one block, and a stroke at least every block (below 128 Hz half a second rounds to
// no blocks at all).
CalibrationPlan calibrationPlan (double sampleRate);

// The calibration gain within [CALIB_MIN, CALIB_MAX]; not a number counts as CALIB_MAX.
double limitCalibration (double g);

// Renders the measurement and returns the limited gain. Deterministic: the same configuration
// and rate always give the same value. Runs on its caller's thread with no lock.
double measureCalibration (const EngineConfig& config, double sampleRate);
} // namespace hm
