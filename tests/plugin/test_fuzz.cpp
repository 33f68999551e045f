/*
 * Fuzzes the processor with random input and checks the rules that must hold after each step. One
 * test prepares a single processor twelve times at cycling rates and block sizes, and after each
 * preparation takes forty random steps. Each step restores random bytes, restores a random JSON
 * state, or processes a block of random size and channel count with random MIDI. The other test
 * restores states and rebuilds the room on the test thread while a second thread keeps processing
 * blocks. That thread only sets an atomic flag, which is checked after the join. Both tests end by
 * waiting for calibration.
 */
#include <ProcessorAccess.h>

#include <VarReaders.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The largest magnitude any output sample may have; the limiter and output chain tests use the
// same value.
constexpr float CEILING = 0.8912509f;

// Builds random JSON text recursively, with depth counting the enclosing arrays and objects. Past
// depth 3 the draw is limited to cases 0 to 4, so only scalars come out and the recursion ends.
// Arrays get 0 to 3 items and objects 0 to 5 members. Keys are drawn with repeats, so an object
// can hold the same key twice.
juce::String randomJsonValue (std::mt19937& rng, int depth)
{
    static const char* names[] = { "cfg",  "params", "roomSize", "body", "skin",   "surface", "beater",   "size",
                                   "room", "calib",  "tension",  "pos",  "master", "choke",   "rollRate", "flamMs",
                                   "air",  "damp",   "snare",    "name", "",       "\xc3\xa9" };
    // String values include number-like and infinity-like words, an empty string and one holding
    // an escaped quote.
    static const char* texts[] = { "war", "frame", "great", "nan", "-inf", "1e308", "3", "", "hand", "x\\\"y" };
    switch (std::uniform_int_distribution<int> (0, depth > 3 ? 4 : 6) (rng))
    {
        case 0:
            return juce::String (std::uniform_real_distribution<double> (-1e6, 1e6) (rng));
        case 1:
            return juce::String (std::uniform_int_distribution<int> (-3, 300) (rng));
        case 2:
            return juce::String ("\"") + texts[rng() % std::size (texts)] + "\"";
        case 3:
            return (rng() & 1) ? "true" : "null";
        case 4:
            // Literals at the edges of double: ones that overflow to infinity, a negative zero and
            // a subnormal.
            return std::vector<const char*> { "1e999", "-1e999", "0", "-0.0", "1e-320" }[rng() % 5];
        case 5:
        {
            juce::String s ("[");
            // The index counts down to 0, so every item but the last gets a comma after it.
            for (int i = (int) (rng() % 4); --i >= 0;)
                s << randomJsonValue (rng, depth + 1) << (i > 0 ? "," : "");
            return s + "]";
        }
        default:
        {
            juce::String s ("{");
            for (int i = (int) (rng() % 6); --i >= 0;)
                s << "\"" << names[rng() % std::size (names)] << "\":" << randomJsonValue (rng, depth + 1)
                  << (i > 0 ? "," : "");
            return s + "}";
        }
    }
}

// Returns 0 to maxLength random bytes. One time in four, when there are at least four bytes, the
// first four are overwritten with the magic. std::string ("HM1", 4) copies the three letters and
// the terminating zero. Some blobs therefore start like a real one and carry garbage after it.
std::string randomBytes (std::mt19937& rng, size_t maxLength)
{
    std::string s (rng() % (maxLength + 1), '\0');
    for (auto& c : s)
        c = (char) (rng() & 0xff);
    if (rng() % 4 == 0 && s.size() >= 4)
        s.replace (0, 4, std::string ("HM1", 4)); // the magic, then garbage
    return s;
}

// Checks only the first n samples of each channel, so with n = 0 the buffer's single sample goes
// unchecked. A failed ASSERT returns from this helper only; the test goes on.
void checkOutput (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float v = buffer.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (v)) << ch << " " << i;
            ASSERT_LE (std::abs (v), CEILING) << ch << " " << i;
        }
}
} // namespace

TEST (Fuzz, ArbitraryStatesMidiAndBlocks)
{
    // A fixed seed makes every run draw the same sequence.
    std::mt19937 rng (20240611);
    RumbardProcessor p;
    const double rates[] = { 48000, 44100, 96000, 22050, 8000 };

    for (int round = 0; round < 12; ++round)
    {
        // Announced block size: 1 << 5 to 1 << 11, that is 32 to 2048.
        const int prepared = 1 << (5 + rng() % 7);
        p.prepareToPlay (rates[round % std::size (rates)], prepared);

        for (int step = 0; step < 40; ++step)
        {
            // One step in five restores bytes, one restores JSON, and three process a block.
            const auto choice = rng() % 5;
            if (choice == 0)
            {
                // Arbitrary bytes: a blob without the magic changes nothing.
                const auto before = savedState (p);
                const int version = Access::stateVersion (p);
                const auto bytes = randomBytes (rng, 300);
                restore (p, bytes);
                // Only a blob that lacks the four magic bytes has a required outcome. One that has
                // them may change state or version, so nothing is checked for it.
                if (bytes.size() < 4 || bytes.compare (0, 4, std::string ("HM1", 4)) != 0)
                {
                    ASSERT_EQ (savedState (p), before);
                    ASSERT_EQ (Access::stateVersion (p), version);
                }
            }
            else if (choice == 1)
            {
                const auto json = randomJsonValue (rng, 0);
                const auto before = Access::stateJson (p);
                const int version = Access::stateVersion (p);
                // The checks below expect the same outcome whether stateBlob's last argument is 0,
                // 1 or 2.
                restore (p, stateBlob (json.toStdString(), (unsigned char) (rng() % 3)));
                // Only an object is taken; any other value leaves the state as it was.
                const bool object = hm::parseStateText (json).getDynamicObject() != nullptr;
                // The stored text must be the given JSON text itself, compared as a string.
                ASSERT_EQ (Access::stateJson (p), object ? json : before) << json;
                ASSERT_EQ (Access::stateVersion (p), version + (object ? 1 : 0)) << json;
                const double room = Access::roomSize (p);
                // Whatever roomSize the JSON held (a huge, negative or non-finite number, a
                // string, an array), the room size read back stays within 0.4 to 5.0.
                ASSERT_TRUE (room >= 0.4 && room <= 5.0) << json;
            }
            else
            {
                const int channels = 1 + (int) (rng() % 3);
                const int n =
                    (int) (rng() % 4 == 0 ? rng() % (3 * (unsigned) prepared + 1) : rng() % ((unsigned) prepared + 1));
                juce::AudioBuffer<float> buffer (channels, std::max (n, 1));
                buffer.clear();
                juce::MidiBuffer midi;
                for (int e = (int) (rng() % 12); --e >= 0;)
                {
                    // The status byte always has its top bit set. The data bytes are not masked,
                    // so they may have their top bits set too.
                    juce::uint8 bytes[4] = { (juce::uint8) (0x80 | rng()), (juce::uint8) rng(), (juce::uint8) rng(),
                                             (juce::uint8) rng() };
                    if (rng() % 3 == 0)
                        bytes[0] = (juce::uint8) (0x90 | (rng() & 15)); // plenty of notes
                    // Positions run from -20 to n + 19, so some events fall before the block and
                    // some past its end.
                    const int at = (int) (rng() % (unsigned) (n + 40)) - 20;
                    // Lengths of 1 to 4 bytes are drawn whatever the status, so messages are often
                    // too short or too long for their kind.
                    midi.addEvent (bytes, 1 + (int) (rng() % 4), at);
                }
                p.processBlock (buffer, midi);
                checkOutput (buffer, n);
                // However many wheel echoes arrive, the queue must stay at 64 or fewer. Here only
                // the occasional clear drains it.
                ASSERT_LE (Access::pendingSyncs (p).size(), 64u);
                if (rng() % 8 == 0)
                    Access::pendingSyncs (p).clear(); // as the editor's timer would
            }
        }
    }
    Access::waitForCalibration (p);
}

TEST (Fuzz, StateAndRoomChangesWhileTheAudioThreadPlays)
{
    RumbardProcessor p;
    p.prepareToPlay (48000, 256);
    std::atomic<bool> stop { false };
    // The audio thread only records a bad sample here; the test thread checks the flag after the
    // join.
    std::atomic<bool> bad { false };

    std::thread audio (
        [&]
        {
            // Each thread seeds its own generator, so no std::mt19937 is shared between the two
            // threads.
            std::mt19937 rng (3);
            juce::AudioBuffer<float> buffer (2, 256);
            while (! stop.load())
            {
                juce::MidiBuffer midi;
                if (rng() % 4 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, (int) (rng() % 128), (juce::uint8) (1 + rng() % 127)),
                                   (int) (rng() % 256));
                buffer.clear();
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) > CEILING)
                            bad = true;
            }
        });

    std::mt19937 rng (4);
    // Runs for 600 ms of wall time, so the number of restores depends on the machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (600);
    while (std::chrono::steady_clock::now() < until)
    {
        // Room sizes from 0.40 to 1.39, in steps of 0.01.
        const double seconds = 0.4 + (rng() % 100) / 100.0;
        restore (p,
                 stateBlob ("{\"roomSize\":" + std::to_string (seconds) + ",\"cfg\":{\"body\":\""
                                + (rng() & 1 ? "war" : "frame") + "\"}}",
                            1));
        // Rebuilds the room at the prepared rate while the audio thread keeps calling
        // processBlock.
        p.buildRoom (48000);
        // The saved state is thrown away; the call only makes saving overlap with processing.
        savedState (p);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    stop = true;
    audio.join();
    EXPECT_FALSE (bad.load());
    Access::waitForCalibration (p);
}
