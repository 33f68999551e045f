#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The small builders of the objects the editor sends to the page. Keys are set in the order
// the page's code expects to find them in the JSON text.
namespace hm
{
// {"type": type, "version": version}: the head of every "layout" and "frame".
juce::DynamicObject::Ptr makeEngineMessage (const juce::String& type, int version);

// An array var with one double per element, in order.
juce::var toVarArray (const std::vector<double>& values);

// {"t": "engine", "m": message}.
juce::var wrapEngineMessage (juce::DynamicObject::Ptr message);
} // namespace hm
