#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <random>
#include <string>

// What the stress test's threads throw at the processor and the editor: page snapshots, page
// messages (well-formed ones and arbitrary values), MIDI, block sizes and arbitrary bytes.
namespace stress
{
using Rng = std::mt19937;

// A snapshot as the page makes it (cfg, params, sel, edited, roomSize, name, user), with texts
// that need escaping or are not ASCII.
juce::var randomSnapshot (Rng& rng, const juce::String& name);

// A drum configuration: mostly one the page offers, sometimes with fields of the wrong kind.
juce::var randomConfig (Rng& rng);

// An "engine" payload of the given type ("config", "param", "params", "trigger", "release"), with
// fields mostly in range, sometimes absent, of the wrong kind or extreme.
juce::var engineMessage (Rng& rng, const char* type);

// A "wet" or "roomSize" payload; the room length sometimes outside [0.4, 5] or not a number.
juce::var wetMessage (Rng& rng);
juce::var roomSizeMessage (Rng& rng);

// Any JSON value, shaped now and then like a message ("type" and "m" keys with protocol names).
juce::var randomValue (Rng& rng, int depth = 0);

// Up to eight MIDI events in a block of n samples: notes, bend, pressure, the controllers the
// instrument reads, and arbitrary bytes.
void addRandomMidi (Rng& rng, juce::MidiBuffer& midi, int n);

// A block length: 0 now and then, else 1 to 2048 with short blocks as common as long ones.
int randomBlockSize (Rng& rng);

// Up to maxLength arbitrary bytes; one in three starts with the state's magic "HM1" and its zero.
std::string randomBytes (Rng& rng, size_t maxLength);
} // namespace stress
