// The background loudness calibration: each request renders the current configuration offline
// on calibPool's thread; only the newest request's result, measured at the current rate, is
// applied.

#include "Calibration.h"
#include "Processor.h"

#include <VarReaders.h>

namespace hm
{
template <class Glue>
void Processor<Glue>::startCalibration()
{
    const int generation = ++calibGeneration;
    juce::var config;
    double rate;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        config = cfg;
        rate = sampleRate;
    }

    calibPool.addJob (
        [this, generation, rate, engineConfig = configFromVar (config)]
        {
            if (generation != calibGeneration.load())
                return; // a newer request is queued
            applyCalibration (generation, rate, measureCalibration (engineConfig, rate));
        });
}

template <class Glue>
void Processor<Glue>::applyCalibration (int generation, double rate, double gain)
{
    static const std::string calib = "calib";
    const juce::SpinLock::ScopedLockType lock (engineLock);
    if (generation == calibGeneration.load() && rate == sampleRate)
        engine->setParam (calib, limitCalibration (gain));
}

} // namespace hm
