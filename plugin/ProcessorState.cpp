// The saved state: "HM1", 0, the snapshot text as UTF-8, 0, then a flag byte that says whether the
// page made the snapshot. Blobs saved by any version load in every later one.

#include "HostLimits.h"
#include "Processor.h"
#include "RumbardGlue.h"
#include "VarReaders.h"

namespace hm
{
namespace
{
const char* const MAGIC = "HM1";
}

template <class Glue>
void Processor<Glue>::getStateInformation (juce::MemoryBlock& destData)
{
    juce::String text;
    bool flag;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        text = stateJson;
        flag = hasPageSnapshot;
    }
    juce::MemoryOutputStream out (destData, false);
    out.writeString (MAGIC);
    out.writeString (text);
    out.writeByte (flag ? 1 : 0);
}

template <class Glue>
void Processor<Glue>::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return; // no bytes, no magic

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    if (in.readString() != MAGIC)
        return;
    const auto text = in.readString();
    const bool flag = in.readByte() != 0;

    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        stateJson = text;
        hasPageSnapshot = flag;
        const auto state = parseStateText (stateJson);
        applyState (state);
    }
    startCalibration();
    ++stateVersion;
}

template <class Glue>
void Processor<Glue>::applyState (const juce::var& state)
{
    cfg = state["cfg"];

    if (auto* object = state.getDynamicObject(); object != nullptr && object->hasProperty ("roomSize"))
        roomSize.store (limitRoomSeconds (numberOr (object->getProperty ("roomSize"), 2.6)));

    engine->configure (configFromVar (cfg));

    if (auto* params = state["params"].getDynamicObject())
    {
        for (const auto& param : params->getProperties())
        {
            const auto name = param.name.toString();
            if (name == "room")
                wet.store ((float) (numberOr (param.value, 0) * 0.9));
            else if (name != "calib") // the gain comes only from the native calibration
                engine->setParam (name.toStdString(), numberOr (param.value, 0));
        }
    }
}

template void Processor<RumbardGlue>::getStateInformation (juce::MemoryBlock&);
template void Processor<RumbardGlue>::setStateInformation (const void*, int);
template void Processor<RumbardGlue>::applyState (const juce::var&);
} // namespace hm
