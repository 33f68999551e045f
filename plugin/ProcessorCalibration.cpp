// The background loudness calibration: each request renders the current configuration offline
// on calibPool's thread; only the newest request's result, measured at the current rate, is
// applied. Callers that may wait for it do, so that nothing they start next plays at a loudness
// that is about to change.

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
            if (generation == calibGeneration.load()) // else a newer request is queued
                applyCalibration (generation, rate, measureCalibration (engineConfig, rate));
            calibrationSettled (generation);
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

template <class Glue>
void Processor<Glue>::calibrationSettled (int generation)
{
    {
        const std::lock_guard<std::mutex> lock (calibMutex);
        if (generation > calibSettled.load())
            calibSettled.store (generation);
    }
    calibChanged.notify_all();
}

template <class Glue>
void Processor<Glue>::awaitCalibration()
{
    // A job that finds a newer request queued settles at once, and the newer one follows it: the
    // wait ends when the newest request has run, whoever made it.
    const auto settled = [this] { return calibSettled.load() >= calibGeneration.load(); };
    if (settled())
        return;
    std::unique_lock<std::mutex> lock (calibMutex);
    calibChanged.wait_for (lock, CALIB_WAIT, settled);
}

} // namespace hm
