#pragma once

#include <RumbardEngine.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <string>
#include <vector>

// MIDI to drum: a note plays the stroke of its pitch class, pitch bend, channel pressure and the
// mod wheel move engine parameters, the sustain pedal chokes, and a choke or roll lasts while its
// note is held. The channel is ignored, and every data byte is read as its low seven bits.
namespace hm
{
// A parameter change made by MIDI, waiting for the editor to send it to the page.
struct PendingSync
{
    juce::String name;
    double value;
};

inline constexpr int MAX_PENDING_SYNCS = 64;

// The held kind each sounding note started: "choke", "roll" or empty.
using NoteKinds = std::array<std::string, 128>;

// Stroke kinds by pitch class, C = 0.
extern const std::string MIDI_PC[12];

// The parts of the processor that MIDI touches; the caller holds the engine's lock.
struct MidiTarget
{
    RumbardEngine& engine;
    NoteKinds& noteKinds;
    std::vector<PendingSync>& pendingSyncs;
};

// Applies one message (its raw bytes). Messages that match no rule, or are too short for their
// status, are skipped.
void applyMidiMessage (const juce::uint8* data, int numBytes, MidiTarget target);

// Renders n samples into left and right, split at the events' sample positions so that each
// event takes effect from its own sample. Positions before the block count as 0, positions at or
// past its end as n.
void renderWithMidi (const juce::MidiBuffer& midi, MidiTarget target, float* left, float* right, int n);
} // namespace hm
