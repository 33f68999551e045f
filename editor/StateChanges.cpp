/*
 * Decides from each page snapshot whether the host hears of a change, and paces those reports:
 * snapshot skips the first one after pageLoading and any differing only in parameters midiMoved
 * named, report marks one waiting, and tick or flush sends it.
 */
#include "StateChanges.h"

#include <utility>

namespace hm
{
namespace
{
// The snapshot's JSON text without the named members of its "params".
juce::String withoutParams (const juce::String& text, const std::set<juce::String>& names)
{
    auto value = juce::JSON::parse (text);
    // A snapshot that is not an object, or has no object "params", is compared whole.
    if (auto* params = value["params"].getDynamicObject(); params != nullptr && value.getDynamicObject() != nullptr)
    {
        juce::DynamicObject::Ptr kept (new juce::DynamicObject (*params));
        for (const auto& name : names)
            kept->removeProperty (name);
        value.getDynamicObject()->setProperty ("params", juce::var (kept.get()));
    }
    return juce::JSON::toString (value, true);
}
} // namespace

StateChanges::StateChanges (std::function<void()> tell) : tellHost (std::move (tell)) {}

void StateChanges::pageLoading()
{
    firstSnapshot = true;
    movedByMidi.clear();
}

void StateChanges::midiMoved (const juce::String& parameter)
{
    movedByMidi.insert (parameter);
}

void StateChanges::snapshot (const juce::String& stored, const juce::String& arrived, double nowMs)
{
    // Every snapshot resets both, even a skipped one, so MIDI moves count only toward the next
    // snapshot.
    const auto restoring = std::exchange (firstSnapshot, false);
    const auto midi = std::exchange (movedByMidi, {});

    if (restoring || arrived == stored)
        return;

    if (midi.empty() || withoutParams (stored, midi) != withoutParams (arrived, midi))
        report (nowMs);
}

void StateChanges::report (double nowMs)
{
    waiting = true;
    tick (nowMs);
}

void StateChanges::tick (double nowMs)
{
    // lastReportMs starts at -minimumGapMs, so a first report at nowMs 0 goes at once.
    if (waiting && nowMs - lastReportMs >= minimumGapMs)
    {
        lastReportMs = nowMs;
        flush();
    }
}

void StateChanges::flush()
{
    if (std::exchange (waiting, false) && tellHost != nullptr)
        tellHost();
}
} // namespace hm
