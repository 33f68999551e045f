/*
 * Generates random MIDI for consecutive sample ranges. Each of seven streams schedules its next
 * event at an exponentially drawn gap from its own rate, emits everything due inside the block,
 * then reschedules. Strokes add held notes, whose note-offs go out in the block where their
 * release time falls. play expects ranges that follow on without gaps; after a pause, resume
 * restarts every stream's clock. Wheel, bend and pressure move by clamped random walks from their
 * last values, and releaseAll resets bend and pressure.
 */
#include "RandomPlayer.h"

#include <algorithm>
#include <cmath>

namespace soak
{
namespace
{
// Indices into streams in RATES order; IGNORED goes to emit's default case.
enum StreamIndex
{
    STROKE,
    MOD_WHEEL,
    PITCH_BEND,
    PRESSURE,
    PEDAL,
    ALL_OFF,
    IGNORED
};

// Average events per second of each kind, in StreamIndex order.
constexpr double RATES[] = { 8.0, 15.0, 20.0, 10.0, 0.3, 0.05, 0.5 };

// Bounds of a stroke's held length, drawn uniformly; at 48 kHz, 0.03 s is 1440 samples.
constexpr double SHORTEST_NOTE_SECONDS = 0.03, LONGEST_NOTE_SECONDS = 1.2;

// Adds a uniform step in [-step, step], then clamps to [lo, hi]. For example, 125 with step 12 can
// reach at most 127.
int walk (std::mt19937& rng, int value, int step, int lo, int hi)
{
    return std::clamp (value + std::uniform_int_distribution<int> (-step, step) (rng), lo, hi);
}
} // namespace

RandomPlayer::RandomPlayer (std::mt19937& r, double sampleRate) : rng (r), rate (sampleRate)
{
    for (double perSecond : RATES)
        streams.push_back ({ perSecond, 0 });
    // emit adds held notes only while size is below capacity, so this reserve caps held and the
    // vector is never reallocated during play.
    held.reserve (256);
    resume (0);
}

long long RandomPlayer::nextAfter (long long from, double perSecond)
{
    const double seconds = std::exponential_distribution<double> (perSecond) (rng);
    // The +1 keeps each event strictly after the previous one even when the drawn gap truncates to
    // zero samples. For example, 0.1 s at 48 kHz from sample 1000 gives 5801.
    return from + 1 + (long long) (seconds * rate);
}

void RandomPlayer::resume (long long start)
{
    for (auto& s : streams)
        s.nextAt = nextAfter (start, s.perSecond);
}

void RandomPlayer::play (juce::MidiBuffer& midi, long long start, int n)
{
    const long long end = start + n;
    // Note-offs come first. Each held note releasing before the block's end is emitted, at offset
    // 0 if it was already due, and removed.
    for (auto it = held.begin(); it != held.end();)
    {
        if (it->offAt < end)
        {
            // The channel is 1 + note % 16; note 35 gives channel 4.
            midi.addEvent (juce::MidiMessage::noteOff (1 + it->note % 16, it->note),
                           (int) std::max (0LL, it->offAt - start));
            it = held.erase (it);
        }
        else
            ++it;
    }
    // Each stream emits every event due before end, rescheduling from the event's own time, not
    // from the block start.
    for (int i = 0; i < (int) streams.size(); ++i)
        for (auto& s = streams[(size_t) i]; s.nextAt < end; s.nextAt = nextAfter (s.nextAt, s.perSecond))
            emit (midi, i, (int) std::max (0LL, s.nextAt - start), s.nextAt);
}

void RandomPlayer::emit (juce::MidiBuffer& midi, int streamIndex, int at, long long when)
{
    auto uniform = [this] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    const int channel = uniform (1, 16); // the instrument ignores the channel
    switch (streamIndex)
    {
        case STROKE:
        {
            const int note = uniform (0, 127);
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) uniform (1, 127)), at);
            const double seconds =
                std::uniform_real_distribution<double> (SHORTEST_NOTE_SECONDS, LONGEST_NOTE_SECONDS) (rng);
            // When held is full, the note-on still goes out but no note-off is scheduled for it.
            if (held.size() < held.capacity())
                held.push_back ({ note, when + (long long) (seconds * rate) });
            break;
        }
        case MOD_WHEEL:
            wheel = walk (rng, wheel, 12, 0, 127);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 1, wheel), at);
            break;
        case PITCH_BEND:
            bend = walk (rng, bend, 1500, 0, 16383);
            midi.addEvent (juce::MidiMessage::pitchWheel (channel, bend), at);
            break;
        case PRESSURE:
            pressure = walk (rng, pressure, 20, 0, 127);
            midi.addEvent (juce::MidiMessage::channelPressureChange (channel, pressure), at);
            break;
        case PEDAL:
            // The pedal alternates down and up, with a value drawn from the matching half of the
            // range.
            pedalDown = ! pedalDown;
            midi.addEvent (
                juce::MidiMessage::controllerEvent (channel, 64, pedalDown ? uniform (64, 127) : uniform (0, 63)), at);
            break;
        case ALL_OFF:
            // Sends controller 120 or 123 at random, always with value 0.
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, uniform (0, 1) ? 120 : 123, 0), at);
            break;
        default:
            switch (uniform (0, 3))
            {
                case 0:
                    midi.addEvent (juce::MidiMessage::programChange (channel, uniform (0, 127)), at);
                    break;
                case 1:
                    midi.addEvent (juce::MidiMessage::aftertouchChange (channel, uniform (0, 127), uniform (0, 127)),
                                   at);
                    break;
                case 2:
                    midi.addEvent (juce::MidiMessage::controllerEvent (channel, uniform (2, 63), uniform (0, 127)), at);
                    break;
                default:
                    midi.addEvent (juce::MidiMessage::midiClock(), at);
                    break;
            }
            break;
    }
}

void RandomPlayer::releaseAll (juce::MidiBuffer& midi, int at)
{
    // Every held note gets a note-off on channel 1 at `at`, then pedal up, controller 123, centred
    // bend and zero pressure follow. The streams' next times are untouched, so resume is what
    // restarts them.
    for (const auto& h : held)
        midi.addEvent (juce::MidiMessage::noteOff (1, h.note), at);
    held.clear();
    pedalDown = false;
    bend = 8192;
    pressure = 0;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), at);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), at);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, bend), at);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, pressure), at);
}
} // namespace soak
