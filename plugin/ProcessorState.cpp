// The saved state: "HM1", 0, the snapshot text as UTF-8, 0, then a flag byte that says whether the
// page made the snapshot. Blobs saved by any version load in every later one.

#include "Processor.h"

#include <HostLimits.h>
#include <VarReaders.h>

#include <cmath>
#include <cstring>

namespace hm
{
namespace
{
const char* const MAGIC = "HM1";

// The length of the well-formed UTF-8 sequence at s (at most n bytes), or 0 when there is none.
size_t sequenceLength (const unsigned char* s, size_t n)
{
    const unsigned lead = s[0];
    if (lead < 0x80)
        return 1;
    const size_t length = lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
    if (length == 0 || length > n)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    const unsigned second = s[1];
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)     // overlong, surrogate
        || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f)) // overlong, past U+10FFFF
        return 0;
    return length;
}

// The stored text as a string. A blob from elsewhere may hold bytes that are not UTF-8, and
// JUCE's string functions step past the end of such text; each of those bytes becomes U+FFFD.
juce::String textOf (const juce::String& read)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (read.toRawUTF8());
    const size_t size = std::strlen (read.toRawUTF8());
    juce::MemoryOutputStream text (size + 16);
    for (size_t i = 0; i < size;)
    {
        if (const auto length = sequenceLength (bytes + i, size - i))
        {
            text.write (bytes + i, length);
            i += length;
        }
        else
        {
            text.write ("\xef\xbf\xbd", 3);
            ++i;
        }
    }
    return text.toUTF8();
}
} // namespace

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

    // The magic is the text up to the first zero byte (or the end), compared byte for byte.
    const auto* bytes = static_cast<const char*> (data);
    const auto magicLength = strnlen (bytes, (size_t) sizeInBytes);
    if (magicLength != std::strlen (MAGIC) || std::memcmp (bytes, MAGIC, magicLength) != 0)
        return;
    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    in.setPosition ((juce::int64) magicLength + 1);
    const auto text = textOf (in.readString());
    const bool flag = in.readByte() != 0;

    // A snapshot that is not an object was cut short, damaged or made by something else: it would
    // cost the sound and the page's saved sounds, so the blob is refused as a whole. The magic
    // alone (an empty text) still restores the default drum.
    const auto state = parseStateText (text);
    if (text.isNotEmpty() && state.getDynamicObject() == nullptr)
        return;

    double rate;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        stateJson = text;
        hasPageSnapshot = flag;
        applyState (state);
        rate = sampleRate;
    }
    // A host loads a preset or undoes while the plug-in stays active: a new room length is heard
    // now, not from the next prepareToPlay (the reloaded page sends back the length it is given,
    // which is then no change). The impulse is built here and reaches the audio thread through
    // the handoff. Before the first room is built there is nothing to replace.
    const double built = roomBuiltSeconds.load();
    if (built > 0 && std::abs (roomSize.load() - built) > 0.001)
        buildRoom (rate);
    startCalibration();
    awaitCalibration();
    ++stateVersion;
}

template <class Glue>
void Processor<Glue>::applyState (const juce::var& state)
{
    cfg = state["cfg"];

    if (auto* object = state.getDynamicObject(); object != nullptr && object->hasProperty ("roomSize"))
        roomSize.store (limitRoomSeconds (numberOr (object->getProperty ("roomSize"), 2.6)));

    engine->configure (configFromVar (cfg));

    // The page's "room" is its wet amount; the engine has no parameter of that name and leaves
    // it alone, as it does when the page sends its parameters.
    const auto& params = state["params"];
    if (auto* object = params.getDynamicObject(); object != nullptr && object->hasProperty ("room"))
        wet.store ((float) (numberOr (object->getProperty ("room"), 0) * 0.9));
    setEngineParams (params);
}

template <class Glue>
void Processor<Glue>::setEngineParams (const juce::var& params)
{
    if (auto* object = params.getDynamicObject())
        for (const auto& param : object->getProperties())
            setEngineParam (param.name.toString(), numberOr (param.value, 0));
}

template <class Glue>
void Processor<Glue>::setEngineParam (const juce::String& name, double value)
{
    if (name != "calib")
        engine->setParam (name.toStdString(), value);
}
} // namespace hm
