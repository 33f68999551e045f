/*
 * Turns MIDI into engine calls. renderWithMidi splits each block at the events' sample positions,
 * rendering up to each event and then applying it, so strokes land on their sample.
 * applyMidiMessage routes by status to notes, bend, channel pressure and three controllers; notes
 * pick a stroke kind by pitch class, and choke and roll notes remember their kind so the note-off
 * can release it.
 */
#include "MidiMapping.h"

#include <algorithm>
#include <limits>

namespace hm
{
const std::string MIDI_PC[12] = { "hit",  "roll", "centre", "choke", "off",   "edge",
                                  "flam", "rim",  "roll",   "dead",  "choke", "flam" };

namespace
{
// Names built once, so that the audio thread never builds a text.
const std::string CHOKE = "choke", ROLL = "roll", BEND = "bend", PRESS = "press", POS = "pos";
const juce::String POS_SYNC_NAME = "pos";
constexpr double NO_POSITION = std::numeric_limits<double>::quiet_NaN();

void noteOn (int note, int velocity, MidiTarget t)
{
    // note is 0–127 after masking; e.g. note 38 gives 38 % 12 = 2, "centre".
    const std::string& kind = MIDI_PC[note % 12];
    t.engine.trigger (kind, velocity / 127.0, NO_POSITION);
    // Only choke and roll are held; other kinds are one-shots, and their note-off finds an empty
    // slot.
    if (kind == CHOKE || kind == ROLL)
        t.noteKinds[(size_t) note] = kind;
}

void noteOff (int note, MidiTarget t)
{
    auto& held = t.noteKinds[(size_t) note];
    if (held.empty())
        return;
    t.engine.release (held); // held is CHOKE or ROLL
    held.clear();
}

void controller (int number, int value, MidiTarget t)
{
    switch (number)
    {
        case 1: // mod wheel: strike position, echoed to the page
        {
            // CC 1 maps to 0–0.95; when the queue is full the echo is dropped, so the audio thread
            // never grows it past MAX_PENDING_SYNCS.
            const double p = value / 127.0 * 0.95;
            t.engine.setParam (POS, p);
            if ((int) t.pendingSyncs.size() < MAX_PENDING_SYNCS)
                t.pendingSyncs.push_back ({ POS_SYNC_NAME, p });
            break;
        }
        case 64: // sustain pedal
            if (value >= 64)
                t.engine.trigger (CHOKE, 1.0, NO_POSITION);
            else
                t.engine.release (CHOKE);
            break;
        case 120: // all sound off
        case 123: // all notes off
            t.engine.release (ROLL);
            t.engine.release (CHOKE);
            break;
        default:
            break;
    }
}
} // namespace

void applyMidiMessage (const juce::uint8* data, int numBytes, MidiTarget t)
{
    if (data == nullptr || numBytes < 2)
        return;

    const int status = data[0] & 0xf0;
    const int d1 = data[1] & 0x7f;
    const int d2 = numBytes > 2 ? data[2] & 0x7f : 0;
    // Channel pressure has one data byte; the other handled kinds need two and are dropped when
    // short.
    const bool full = numBytes >= 3;

    switch (status)
    {
        case 0x90:
            if (! full)
                return;
            // A note-on with velocity 0 counts as a note-off.
            if (d2 != 0)
                noteOn (d1, d2, t);
            else
                noteOff (d1, t);
            break;
        case 0x80:
            if (full)
                noteOff (d1, t);
            break;
        case 0xe0:
            if (full)
                t.engine.setParam (BEND, ((d1 + 128 * d2) - 8192) / 8192.0 * 2);
            break;
        case 0xd0:
            // Pressure reaches 0.8 at most; retune adds it to damp, capped at 1.
            t.engine.setParam (PRESS, d1 / 127.0 * 0.8);
            break;
        case 0xb0:
            if (full)
                controller (d1, d2, t);
            break;
        default:
            break; // poly pressure, program change, system messages
    }
}

void renderWithMidi (const juce::MidiBuffer& midi, MidiTarget t, float* left, float* right, int n)
{
    int rendered = 0;
    for (const auto event : midi)
    {
        // Positions are clamped into the block; since rendered only advances, an event at or
        // before it applies at the current point.
        const int at = std::clamp (event.samplePosition, 0, std::max (n, 0));
        if (at > rendered)
        {
            t.engine.process (left + rendered, right + rendered, at - rendered);
            rendered = at;
        }
        applyMidiMessage (event.data, event.numBytes, t);
    }
    // Renders the rest of the block after the last event.
    if (rendered < n)
        t.engine.process (left + rendered, right + rendered, n - rendered);
}
} // namespace hm
