/*
 * Builds the var objects the editor sends to the page. Each engine message starts with a type and
 * a version, gets its number lists as var arrays, and is wrapped under "t": "engine" for a batch's
 * list.
 */
#include "BatchMessages.h"

namespace hm
{
juce::DynamicObject::Ptr makeEngineMessage (const juce::String& type, int version)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("type", type);
    o->setProperty ("version", version);
    return o;
}

juce::var toVarArray (const std::vector<double>& values)
{
    juce::Array<juce::var> a;
    // Reserving the full count first means adding the elements never regrows the array.
    a.ensureStorageAllocated ((int) values.size());
    for (auto v : values)
        a.add (v);
    return a;
}

juce::var wrapEngineMessage (juce::DynamicObject::Ptr message)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("t", "engine");
    o->setProperty ("m", juce::var (message.get()));
    return juce::var (o.get());
}
} // namespace hm
