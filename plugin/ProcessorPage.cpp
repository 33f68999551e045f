// What the editor asks of the processor for the page: the page's messages to the engine, its
// room length and snapshot, the engine's frame and the values the page is served with.

#include "Processor.h"

#include <HostLimits.h>
#include <VarReaders.h>

#include <cmath>
#include <limits>

namespace hm
{
namespace
{
// The text of a string value; any other value gives the fallback.
juce::String stringOr (const juce::var& v, const juce::String& fallback)
{
    return v.isString() ? v.toString() : fallback;
}
} // namespace

// Dispatches on "type". "config" needs calibration started after the lock is released, as
// rebuildEngine does; every other type runs wholly under the lock, and unknown types change
// nothing.
template <class Glue>
void Processor<Glue>::applyPageEngineMessage (const juce::var& m)
{
    const auto type = m["type"].toString();

    if (type == "config")
    {
        {
            const juce::SpinLock::ScopedLockType lock (engineLock);
            cfg = m["cfg"];
            engine->configure (configFromVar (cfg));
        }
        startCalibration();
        return;
    }

    const juce::SpinLock::ScopedLockType lock (engineLock);

    if (type == "params")
    {
        setEngineParams (m["values"]);
    }
    else if (type == "param")
    {
        // A missing value sets the parameter to 0; the name "calib" is dropped by setEngineParam.
        setEngineParam (m["name"].toString(), numberOr (m["value"], 0.0));
    }
    else if (type == "trigger")
    {
        // Missing fields fall back to NaN for the position, 0.8 for the velocity and "hit" for the
        // kind.
        const auto pos = numberOr (m["pos"], std::numeric_limits<double>::quiet_NaN());
        const auto vel = numberOr (m["vel"], 0.8);
        const auto kind = stringOr (m["kind"], "hit");
        engine->trigger (kind.toStdString(), vel, pos);
    }
    else if (type == "release")
    {
        // A missing or non-string kind reaches the engine as an empty name.
        engine->release (stringOr (m["kind"], {}).toStdString());
    }
}

// Only a change above 0.001 s rebuilds the room: from 2.6, a request of 2.6005 is ignored. The
// rate is read under the lock, but the impulse is built outside it. With no rate yet, the stored
// length waits for the next build.
template <class Glue>
void Processor<Glue>::setRoomSeconds (double seconds)
{
    const auto c = clampRoomSeconds (seconds); // NaN stays NaN and changes nothing

    if (! (std::abs (c - roomSize.load()) > 0.001))
        return;

    roomSize.store (c);

    double sr;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        sr = sampleRate;
    }
    if (sr > 0)
        buildRoom (sr);
}

template <class Glue>
void Processor<Glue>::storePageSnapshot (const juce::String& text)
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    stateJson = text;
    hasPageSnapshot = true;
}

// Clearing syncs first means the caller receives only the syncs queued since the last frame. They
// are drained under the same lock as the frame, so none are lost or duplicated between the two.
template <class Glue>
void Processor<Glue>::takeFrame (EngineFrame& frame, std::vector<PendingSync>& syncs)
{
    syncs.clear();

    const juce::SpinLock::ScopedLockType lock (engineLock);
    const auto& e = *engine;
    frame.version = e.version;
    frame.modeCount = e.N;
    frame.modeFrequencies.assign (e.mF.begin(), e.mF.end());
    frame.modeEnergies.assign (e.men.begin(), e.men.end());
    frame.glide = e.glideF;
    frame.hits = e.hits;
    frame.pos = e.curPos;
    frame.boom = std::abs (e.boom.y1);
    frame.choke = e.params.choke;

    syncs.insert (syncs.end(), pendingSyncs.begin(), pendingSyncs.end());
    pendingSyncs.clear();
}

template <class Glue>
PageSettings Processor<Glue>::getPageSettings()
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    // The three values are read together under the lock, so the page never sees a rate and a
    // snapshot from different updates.
    return { sampleRate, stateJson, hasPageSnapshot };
}
} // namespace hm
