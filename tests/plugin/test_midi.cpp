/*
 * Tests the MIDI walk against an engine driven directly. Rig renders through hm::renderWithMidi,
 * or sends single messages through hm::applyMidiMessage, keeping the note-kind table and echo
 * queue. Reference calls trigger and process on its own engine. Equal outputs, sample for sample,
 * show that each event lands at its own sample. Further tests pin the pitch-class table, rolls and
 * chokes held by notes and the pedal, controller and wheel scaling, the echo cap, all-notes-off,
 * out-of-block positions, empty blocks and seven-bit data bytes.
 */
#include <EngineTables.h>
#include <MidiMapping.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The position each reference passes to trigger; a MIDI stroke must sound the same as a stroke
// given this NaN.
constexpr double NO_POS = std::numeric_limits<double>::quiet_NaN();

// An engine driven through the MIDI walk, with the processor's note table and echo queue.
struct Rig
{
    RumbardEngine engine { 48000 };
    hm::NoteKinds noteKinds;
    std::vector<hm::PendingSync> syncs;
    std::vector<float> left, right;

    // ModWheelEchoesAreCappedAt64 expects capacity 64 afterwards, which holds only if the walk
    // never grows the vector past this reserve.
    Rig() { syncs.reserve (hm::MAX_PENDING_SYNCS); }

    hm::MidiTarget target() { return { engine, noteKinds, syncs }; }

    void render (const juce::MidiBuffer& midi, int n)
    {
        // Every call starts from zeros. At least one element is kept so the pointers are valid
        // when n is 0; only n samples are rendered.
        left.assign ((size_t) std::max (n, 1), 0.0f);
        right.assign ((size_t) std::max (n, 1), 0.0f);
        hm::renderWithMidi (midi, target(), left.data(), right.data(), n);
    }

    void send (std::initializer_list<int> bytes)
    {
        std::vector<juce::uint8> raw;
        for (int b : bytes)
            raw.push_back ((juce::uint8) b);
        hm::applyMidiMessage (raw.data(), (int) raw.size(), target());
    }
};

// The same engine driven directly.
struct Reference
{
    RumbardEngine engine { 48000 };
    std::vector<float> left, right;

    void render (int n)
    {
        // Appends, so several calls build one continuous output. A trigger between calls lands at
        // the sample where the previous call stopped.
        const size_t at = left.size();
        left.resize (at + (size_t) n);
        right.resize (at + (size_t) n);
        engine.process (left.data() + at, right.data() + at, n);
    }
};

juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
{
    juce::MidiBuffer midi;
    for (const auto& [message, at] : list)
        midi.addEvent (message, at);
    return midi;
}
} // namespace

TEST (Midi, NoteAtItsOwnSample)
{
    Rig rig;
    rig.render (events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 37 } }), 128);

    Reference ref;
    // A note at 37 must equal 37 samples, then a trigger, then the remaining 91 samples. That only
    // holds if the walk splits the block at the event.
    ref.render (37);
    // Velocity is scaled as 100 / 127.
    ref.engine.trigger ("hit", 100 / 127.0, NO_POS);
    ref.render (91);

    EXPECT_EQ (rig.left, ref.left);
    EXPECT_EQ (rig.right, ref.right);
    EXPECT_EQ (rig.engine.clock, 128);
    EXPECT_EQ (rig.engine.hits, 1);
}

TEST (Midi, EveryPitchClassOnAnyChannel)
{
    for (int channel : { 1, 10, 16 })
        for (int note = 0; note < 128; note += 7)
        {
            Rig rig;
            rig.render (events ({ { juce::MidiMessage::noteOn (channel, note, (juce::uint8) 127), 5 } }), 600);

            Reference ref;
            ref.render (5);
            ref.engine.trigger (hm::MIDI_PC[note % 12], 1.0, NO_POS);
            ref.render (595);
            ASSERT_EQ (rig.left, ref.left) << "note " << note << " channel " << channel;

            const auto& kind = hm::MIDI_PC[note % 12];
            // Only choke and roll notes leave an entry, the two kinds that a later note-off
            // undoes; every other stroke leaves it empty.
            EXPECT_EQ (rig.noteKinds[(size_t) note], kind == "choke" || kind == "roll" ? kind : "") << note;
        }
}

TEST (Midi, TableByPitchClass)
{
    const char* expected[12] = { "hit",  "roll", "centre", "choke", "off",   "edge",
                                 "flam", "rim",  "roll",   "dead",  "choke", "flam" };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (hm::MIDI_PC[i], expected[i]);
}

TEST (Midi, HeldRollStopsAtItsNoteOff)
{
    // A note-off and a note-on with velocity 0 must both end the roll.
    for (const auto& off : { juce::MidiMessage::noteOff (1, 61), juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0) })
    {
        Rig rig;
        // 24000 samples is half a second at 48 kHz.
        rig.render (events ({ { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), 10 } }), 24000);
        EXPECT_EQ (rig.noteKinds[61], "roll");
        EXPECT_EQ (rig.engine.roll, 1);
        const int hits = rig.engine.hits;
        EXPECT_GT (hits, 1); // the roll kept striking

        rig.render (events ({ { off, 0 } }), 24000);
        EXPECT_EQ (rig.engine.roll, 0);
        EXPECT_TRUE (rig.noteKinds[61].empty());
        // No stroke after the release: the hit count stays where it was.
        EXPECT_EQ (rig.engine.hits, hits);
    }
}

TEST (Midi, ChokesFromNotesAndPedalShareOneFlag)
{
    Rig rig;
    // 63 and 70 are pitch classes 3 and 10, both choke.
    rig.render (events ({ { juce::MidiMessage::noteOn (1, 63, (juce::uint8) 80), 0 },
                          { juce::MidiMessage::noteOn (1, 70, (juce::uint8) 80), 1 } }),
                8);
    EXPECT_EQ (rig.engine.params.choke, 1.0);
    EXPECT_EQ (rig.noteKinds[63], "choke");
    EXPECT_EQ (rig.noteKinds[70], "choke");

    rig.render (events ({ { juce::MidiMessage::noteOff (1, 70), 0 } }), 8);
    EXPECT_EQ (rig.engine.params.choke, 0.0); // the first release lifts it for all
    EXPECT_EQ (rig.noteKinds[63], "choke");

    // Controller 64 sets choke at values 64 and above and clears it at 63 and below. It works on
    // any channel; 0xb5 is channel 6.
    rig.send ({ 0xb0, 64, 64 });
    EXPECT_EQ (rig.engine.params.choke, 1.0);
    rig.send ({ 0xb0, 64, 63 });
    EXPECT_EQ (rig.engine.params.choke, 0.0);
    rig.send ({ 0xb5, 64, 127 });
    EXPECT_EQ (rig.engine.params.choke, 1.0);
}

TEST (Midi, NoteOffOfAStrokeDoesNothing)
{
    Rig rig;
    rig.render (events ({ { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0 },
                          { juce::MidiMessage::noteOff (1, 64), 300 } }),
                2000);
    Reference ref;
    ref.engine.trigger ("off", 100 / 127.0, NO_POS);
    ref.render (2000);
    EXPECT_EQ (rig.left, ref.left);
}

TEST (Midi, ControllerAndWheelValues)
{
    Rig rig;
    auto& params = rig.engine.params;

    struct Bend
    {
        int d1, d2;
        double bend;
    };
    // Bend is 14 bits, low byte first: (0, 64) is 8192, the centre. The result is 2 * (value -
    // 8192) / 8192, so 0 gives -2 and 16383 gives 2 * 8191 / 8192.
    for (const auto& c : { Bend { 0, 64, 0.0 }, Bend { 0, 0, -2.0 }, Bend { 127, 127, 2.0 * 8191 / 8192 } })
    {
        rig.send ({ 0xe3, c.d1, c.d2 });
        EXPECT_EQ (params.bend, c.bend);
    }

    rig.send ({ 0xd0, 127 });
    // Channel pressure reaches 0.8 at 127.
    EXPECT_EQ (params.press, 0.8);
    rig.send ({ 0xd0, 0 });
    EXPECT_EQ (params.press, 0.0);

    rig.send ({ 0xb0, 1, 127 });
    // The mod wheel scales pos to at most 0.95 and queues one echo with the same name and value.
    EXPECT_EQ (params.pos, 0.95);
    ASSERT_EQ (rig.syncs.size(), 1u);
    EXPECT_EQ (rig.syncs[0].name, "pos");
    EXPECT_EQ (rig.syncs[0].value, 0.95);

    // Ignored: other controllers, poly pressure, program change, system messages, short messages.
    const auto before = params.pos;
    // Beyond the kinds already named, {0x90, 60} lacks its velocity, {0xb0, 1} lacks its value and
    // {0xe0, 5} lacks its high byte. {0x3c, 0x40} starts with a data byte, not a status.
    for (auto bytes : { std::vector<int> { 0xb0, 7, 100 },
                        { 0xa0, 60, 100 },
                        { 0xc0, 5 },
                        { 0xf8 },
                        { 0xf0, 1, 2, 0xf7 },
                        { 0x90, 60 },
                        { 0xb0, 1 },
                        { 0xe0, 5 },
                        { 0x3c, 0x40 } })
    {
        std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
        hm::applyMidiMessage (raw.data(), (int) raw.size(), rig.target());
    }
    EXPECT_EQ (params.pos, before);
    EXPECT_EQ (rig.engine.hits, 0);
    EXPECT_EQ (rig.syncs.size(), 1u);
}

TEST (Midi, ModWheelEchoesAreCappedAt64)
{
    Rig rig;
    juce::MidiBuffer midi;
    for (int i = 0; i < 70; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i), i);
    rig.render (midi, 128);
    EXPECT_EQ (rig.syncs.size(), 64u);
    EXPECT_EQ (rig.syncs.capacity(), 64u);
    // The 64th kept echo comes from value 63. pos still follows all 70 moves, ending at 69 / 127 *
    // 0.95.
    EXPECT_EQ (rig.syncs.back().value, 63 / 127.0 * 0.95);
    EXPECT_EQ (rig.engine.params.pos, 69 / 127.0 * 0.95);
}

TEST (Midi, AllNotesOffStopsRollAndChokeButKeepsNoteKinds)
{
    // Controllers 120 and 123 both stop the roll and lift choke, yet keep the note's roll entry.
    for (int cc : { 120, 123 })
    {
        Rig rig;
        rig.send ({ 0x90, 61, 100 });
        rig.send ({ 0x90, 63, 100 });
        rig.send ({ 0xb0, cc, 0 });
        EXPECT_EQ (rig.engine.roll, 0);
        EXPECT_EQ (rig.engine.params.choke, 0.0);
        EXPECT_EQ (rig.noteKinds[61], "roll");

        // The entry that was kept is still cleared by its later note-off, and roll stays at 0.
        rig.render (events ({ { juce::MidiMessage::noteOff (1, 61), 0 } }), 64);
        EXPECT_EQ (rig.engine.roll, 0);
        EXPECT_TRUE (rig.noteKinds[61].empty());
    }
}

TEST (Midi, EventPositionsOutsideTheBlock)
{
    // Past the end: the whole block renders first; before the start: applied at sample 0.
    Rig rig;
    // An event at 200 in a 128-sample block: the whole block renders as silence first, then the
    // stroke is applied, so the hit counts without being heard yet.
    rig.render (events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 200 } }), 128);
    Reference ref;
    ref.render (128);
    EXPECT_EQ (rig.left, ref.left);
    EXPECT_EQ (rig.engine.hits, 1);

    Rig early;
    // A position of -50 is applied at sample 0.
    early.render (events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), -50 } }), 128);
    Reference atStart;
    atStart.engine.trigger ("hit", 100 / 127.0, NO_POS);
    atStart.render (128);
    EXPECT_EQ (early.left, atStart.left);
}

TEST (Midi, ZeroSampleBlockAppliesEventsInOrder)
{
    Rig rig;
    // With n = 0 all three events still apply, in order. pos ends at the second value, both wheel
    // moves echo, and the roll starts at velocity 1 / 127 even though the note sits at 5. The
    // clock does not move.
    rig.render (events ({ { juce::MidiMessage::controllerEvent (1, 1, 127), 0 },
                          { juce::MidiMessage::controllerEvent (1, 1, 0), 0 },
                          { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 1), 5 } }),
                0);
    EXPECT_EQ (rig.engine.clock, 0);
    EXPECT_EQ (rig.engine.params.pos, 0.0);
    EXPECT_EQ (rig.syncs.size(), 2u);
    EXPECT_EQ (rig.engine.roll, 1);
    EXPECT_EQ (rig.engine.rollVel, 1 / 127.0);
}

TEST (Midi, DataBytesAreReadAsSevenBits)
{
    // A note byte of 189 (61 with the top bit set) is note 61; a velocity byte of 128 is 0.
    Rig rig;
    rig.send ({ 0x90, 189, 100 });
    EXPECT_EQ (rig.noteKinds[61], "roll");
    EXPECT_EQ (rig.engine.roll, 1);
    rig.send ({ 0x90, 189, 128 });
    EXPECT_TRUE (rig.noteKinds[61].empty());
    EXPECT_EQ (rig.engine.roll, 0);

    // 255 masked to seven bits is 127, so both bytes give the top bend.
    rig.send ({ 0xe0, 255, 255 });
    EXPECT_EQ (rig.engine.params.bend, 2.0 * 8191 / 8192);
    rig.send ({ 0xb0, 129, 255 }); // controller 1, value 127
    EXPECT_EQ (rig.engine.params.pos, 0.95);
}
