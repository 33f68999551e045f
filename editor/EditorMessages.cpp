// The page's "toPlugin" messages. Every field is read leniently: an absent field or one of
// another kind takes its default, and a type outside the protocol does nothing.

#include "Editor.h"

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

template <class Glue>
void Editor<Glue>::handlePageMessage (juce::var payload)
{
    auto& p = processorRef;
    const auto type = payload["type"].toString();

    if (type == "hello")
    {
        pageReady = true;
        lastLayoutVersion = -1;
    }
    else if (type == "copy")
    {
        juce::SystemClipboard::copyTextToClipboard (payload["text"].toString());
    }
    else if (type == "engine")
    {
        handleEngineMessage (payload["m"]);
    }
    else if (type == "wet")
    {
        p.wet.store ((float) numberOr (payload["v"], 0.0));
    }
    else if (type == "roomSize")
    {
        handleRoomSize (payload["v"]);
    }
    else if (type == "snap")
    {
        auto text = juce::JSON::toString (payload["s"], true);
        const juce::SpinLock::ScopedLockType lock (p.engineLock);
        p.stateJson = text;
        p.hasPageSnapshot = true;
    }
}

template <class Glue>
void Editor<Glue>::handleEngineMessage (const juce::var& m)
{
    auto& p = processorRef;
    const auto type = m["type"].toString();

    if (type == "config")
    {
        {
            const juce::SpinLock::ScopedLockType lock (p.engineLock);
            p.cfg = m["cfg"];
            p.engine->configure (configFromVar (p.cfg));
        }
        p.startCalibration();
        return;
    }

    // The page's own calibration result: the plug-in calibrates for itself.
    if (type == "param" && m["name"].toString() == "calib")
        return;

    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    auto& engine = *p.engine;

    if (type == "params")
    {
        if (auto* values = m["values"].getDynamicObject())
            for (const auto& property : values->getProperties())
                if (property.name.toString() != "calib")
                    engine.setParam (property.name.toString().toStdString(), numberOr (property.value, 0.0));
    }
    else if (type == "param")
    {
        const auto value = numberOr (m["value"], 0.0);
        engine.setParam (m["name"].toString().toStdString(), value);
    }
    else if (type == "trigger")
    {
        const auto pos = numberOr (m["pos"], std::numeric_limits<double>::quiet_NaN());
        const auto vel = numberOr (m["vel"], 0.8);
        const auto kind = stringOr (m["kind"], "hit");
        engine.trigger (kind.toStdString(), vel, pos);
    }
    else if (type == "release")
    {
        engine.release (stringOr (m["kind"], {}).toStdString());
    }
}

template <class Glue>
void Editor<Glue>::handleRoomSize (const juce::var& value)
{
    auto& p = processorRef;
    const auto v = numberOr (value, 2.6);
    const auto c = v < 0.4 ? 0.4 : (v > 5.0 ? 5.0 : v); // NaN stays NaN and changes nothing

    if (! (std::abs (c - p.roomSize.load()) > 0.001))
        return;

    p.roomSize.store (c);

    double sr;
    {
        const juce::SpinLock::ScopedLockType lock (p.engineLock);
        sr = p.sampleRate;
    }
    if (sr > 0)
        p.buildRoom (sr);
}
} // namespace hm
