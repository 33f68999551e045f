#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

namespace soak
{
// A player at the instrument's MIDI input: strokes on every note number (so every kind of the
// map, with held rolls and chokes released later), mod-wheel, pitch-bend and channel-pressure
// moves, the sustain pedal, all-notes-off, and messages the instrument ignores. Each kind of
// event comes at random times at its own average rate.
class RandomPlayer
{
public:
    RandomPlayer (std::mt19937& rng, double sampleRate);

    // Adds the events that fall into [start, start + n) samples of the player's time.
    void play (juce::MidiBuffer& midi, long long start, int n);

    // Lets go of everything at sample `at` of the block: held notes off, pedal up, all notes
    // off, the wheels back at rest. Events scheduled so far are dropped.
    void releaseAll (juce::MidiBuffer& midi, int at);

    // Starts the event clocks again from `start` (after a pause in playing).
    void resume (long long start);

private:
    struct Stream
    {
        double perSecond;
        long long nextAt = 0;
    };
    struct HeldNote
    {
        int note;
        long long offAt;
    };

    long long nextAfter (long long from, double perSecond);
    void emit (juce::MidiBuffer& midi, int streamIndex, int at, long long when);

    std::mt19937& rng;
    double rate;
    std::vector<Stream> streams;
    std::vector<HeldNote> held;
    int wheel = 20, bend = 8192, pressure = 0;
    bool pedalDown = false;
};
} // namespace soak
