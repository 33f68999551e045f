#pragma once

#include <EngineTypes.h>
#include <juce_core/juce_core.h>

// Readers of numbers, drum configurations and whole states out of JUCE values. They never fail:
// a value of the wrong kind gives the caller's fallback or the default configuration.
namespace hm
{
// Numbers as they are; true 1 and false 0; text read as a number (0 when it does not start with
// one); anything else (void, objects, arrays, ...) gives the fallback.
double numberOr (const juce::var& v, double fallback);

// An engine configuration from an object {body, skin, surface, beater, size}: each text field is
// taken when it is a string, the size when it reads as a number; every other field, or every
// field of a value that is not an object, takes DEFAULT_CFG's.
EngineConfig configFromVar (const juce::var& c);

// Parses a state text with JUCE's JSON reader. A text nested deeper than any state could be is
// given void without parsing, since the reader recurses once per level.
juce::var parseStateText (const juce::String& text);

inline constexpr int MAX_STATE_NESTING = 256;
} // namespace hm
