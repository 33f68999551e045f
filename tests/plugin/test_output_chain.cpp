#include <ProcessorAccess.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float TRIM = 0.5495409f;
constexpr float CEILING = 0.8912509f;

// A prepared processor with a settled calibration, from a state text.
std::unique_ptr<RumbardProcessor> playing (const std::string& state, double rate = 48000, int block = 256)
{
    auto p = std::make_unique<RumbardProcessor>();
    restore (*p, stateBlob (state));
    p->prepareToPlay (rate, block);
    Access::waitForCalibration (*p);
    return p;
}

// Plays blocks of `block` samples with a soft stroke at the start of the first; returns the
// channels one after the other.
std::vector<std::vector<float>> play (RumbardProcessor& p, int channels, int total, int block, int note = 60,
                                      int velocity = 40)
{
    std::vector<std::vector<float>> out ((size_t) channels);
    juce::AudioBuffer<float> buffer (channels, block);
    for (int at = 0; at < total; at += block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (at == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty());
        for (int ch = 0; ch < channels; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch),
                                     buffer.getReadPointer (ch) + block);
    }
    return out;
}

float peakOf (const std::vector<float>& x)
{
    float m = 0;
    for (float v : x)
        m = std::max (m, std::abs (v));
    return m;
}
} // namespace

TEST (OutputChain, NoteSoundsFromItsSampleAfterTheLookahead)
{
    auto p = playing ("{}");
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
    p->processBlock (buffer, midi);

    // Before it only the room's transform rounding is heard (its block spans the stroke),
    // some 100 dB below the stroke.
    int first = -1;
    for (int i = 0; i < 512 && first < 0; ++i)
        if (std::abs (buffer.getSample (0, i)) > 1e-6f || std::abs (buffer.getSample (1, i)) > 1e-6f)
            first = i;
    EXPECT_EQ (first, 100 + 72);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 1e-4f);
}

TEST (OutputChain, MonoIsTheFoldOfStereo)
{
    // With no room, the output is the engine's trimmed sum (limiter below its ceiling: a delay).
    auto stereo = playing (R"({"params":{"room":0}})");
    auto mono = playing (R"({"params":{"room":0}})");
    const auto s = play (*stereo, 2, 9600, 256);
    const auto m = play (*mono, 1, 9600, 256);
    ASSERT_LT (peakOf (s[0]), CEILING);
    ASSERT_GT (peakOf (s[0]), 1e-3f);
    for (size_t i = 0; i < m[0].size(); ++i)
        ASSERT_NEAR (m[0][i], (s[0][i] + s[1][i]) * 0.5f, 2e-7f + 1e-6f * std::abs (m[0][i])) << i;
}

TEST (OutputChain, RoomAddsToTheDrySignal)
{
    auto dryRoom = playing (R"({"params":{"room":0}})");
    auto wetRoom = playing (R"({"params":{"room":1}})");
    const auto d = play (*dryRoom, 2, 48000, 512);
    const auto w = play (*wetRoom, 2, 48000, 512);

    // Both play the same drum; what the room adds is a different tail in each channel, still
    // there long after the stroke.
    double dry = 0, addedLeft = 0, addedRight = 0, sides = 0;
    for (size_t i = 24000; i < 48000; ++i)
    {
        const double l = (double) w[0][i] - d[0][i], r = (double) w[1][i] - d[1][i];
        dry += (double) d[0][i] * d[0][i];
        addedLeft += l * l;
        addedRight += r * r;
        sides += (l - r) * (l - r);
    }
    EXPECT_GT (addedLeft, 1e-3 * dry);
    EXPECT_GT (addedRight, 1e-3 * dry);
    EXPECT_GT (sides, 0.1 * addedLeft);
}

TEST (OutputChain, ExtraChannelsAreCleared)
{
    auto p = playing ("{}");
    juce::AudioBuffer<float> buffer (3, 256);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_LE (buffer.getMagnitude (0, 0, 256), CEILING);
}

TEST (OutputChain, MeterKeepsTheLargestUnreadPeak)
{
    auto p = playing ("{}");
    auto& level = Access::level (*p);
    const auto out = play (*p, 2, 4096, 4096, 60, 60);
    const float peak = std::max (peakOf (out[0]), peakOf (out[1]));
    ASSERT_GT (peak, 0.0f);
    EXPECT_EQ (level.load(), peak);

    level.store (0.95f); // unread and larger: stays
    play (*p, 2, 4096, 4096, 60, 60);
    EXPECT_EQ (level.load(), 0.95f);

    level.exchange (0.0f); // taken by the editor: the next block's peak appears
    const auto next = play (*p, 2, 512, 512, 60, 60);
    EXPECT_EQ (level.load(), std::max (peakOf (next[0]), peakOf (next[1])));
}

TEST (OutputChain, LongerBlocksThanPreparedAreHandledInPieces)
{
    // Prepared for 128, given 3000: the same sound as a processor prepared for 4096.
    auto small = playing ("{}", 48000, 128);
    auto large = playing ("{}", 48000, 4096);
    const auto a = play (*small, 2, 9000, 3000, 60, 100);
    const auto b = play (*large, 2, 9000, 3000, 60, 100);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < a[(size_t) ch].size(); ++i)
            ASSERT_NEAR (a[(size_t) ch][i], b[(size_t) ch][i], 1e-5f) << ch << " " << i;
}

TEST (OutputChain, DisabledOutputStillRunsTheEngine)
{
    auto p = playing ("{}");
    juce::AudioBuffer<float> none (0, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    p->processBlock (none, midi);
    EXPECT_EQ (Access::engine (*p).hits, 1);
    EXPECT_EQ (Access::engine (*p).clock, 256);
}

TEST (OutputChain, RoomLengthChangeWhilePlaying)
{
    // A new impulse built on another thread reaches the room through the audio thread; the
    // convolution's loader takes it up a little later.
    auto shortRoom = playing (R"({"params":{"room":1}})");
    auto longRoom = playing (R"({"params":{"room":1}})");
    restore (*shortRoom, stateBlob (R"({"roomSize":0.4,"params":{"room":1}})"));
    std::thread builder ([&] { shortRoom->buildRoom (48000); });
    builder.join();
    // Silent blocks until the short room is in place (the loader thread builds it meanwhile).
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 5000 && Access::roomImpulseLength (*shortRoom) != 19200; ++i)
    {
        shortRoom->processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_EQ (Access::roomImpulseLength (*shortRoom), 19200);
    for (int i = 0; i < 20; ++i) // past the convolution's crossfade from the old room
        shortRoom->processBlock (buffer, midi);
    EXPECT_EQ (Access::roomImpulseLength (*longRoom), 124800);

    const auto a = play (*shortRoom, 2, 96000, 256, 60, 100);
    const auto b = play (*longRoom, 2, 96000, 256, 60, 100);
    double shortTail = 0, longTail = 0;
    for (size_t i = 48000; i < 96000; ++i)
    {
        shortTail += (double) a[0][i] * a[0][i];
        longTail += (double) b[0][i] * b[0][i];
    }
    EXPECT_LT (shortTail, 0.5 * longTail);
}

TEST (OutputChain, RestoredRoomLengthIsHeardWhilePlaying)
{
    // A host loads a preset during playback: a new length is built on the host's thread, handed
    // to the room by the next block, and in use once the convolution's loader has built it.
    struct Case
    {
        const char* state;
        bool rebuilds;
        int length;
    };
    const Case cases[] = {
        { R"({"roomSize":1.0,"params":{"room":1}})", true, 48000 },
        { R"({"roomSize":2.6004,"params":{"room":1}})", false, 124800 }, // the same room
        { R"({"params":{"room":1}})", false, 124800 },                   // no length: kept
    };
    for (const auto& c : cases)
    {
        auto p = playing (R"({"params":{"room":1}})");
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
        ASSERT_EQ (Access::roomImpulseLength (*p), 124800);

        restore (*p, stateBlob (c.state));
        EXPECT_EQ (Access::roomImpulseWaiting (*p), c.rebuilds) << c.state;
        p->processBlock (buffer, midi);
        EXPECT_FALSE (Access::roomImpulseWaiting (*p)) << c.state; // taken within one block
        for (int i = 0; i < 5000 && Access::roomImpulseLength (*p) != c.length; ++i)
        {
            p->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_EQ (Access::roomImpulseLength (*p), c.length) << c.state;
    }

    // Before the first preparation there is no room to replace: prepareToPlay builds the
    // restored length.
    RumbardProcessor fresh;
    restore (fresh, stateBlob (R"({"roomSize":1.0})"));
    EXPECT_FALSE (Access::roomImpulseWaiting (fresh));
    fresh.prepareToPlay (48000, 256);
    EXPECT_EQ (Access::roomImpulseLength (fresh), 48000);
    Access::waitForCalibration (fresh);
}

namespace
{
// Renders `total` samples into `out` in calls whose sizes come from `sizes` in turn (the last
// call cut to end on `total`), with a stroke at every multiple of `strokeEvery`.
void render (RumbardProcessor& p, std::vector<float> (&out)[2], long total, const std::vector<int>& sizes,
             long strokeEvery)
{
    juce::AudioBuffer<float> buffer (2, 4096);
    const long end = (long) out[0].size() + total;
    for (size_t k = 0; (long) out[0].size() < end; ++k)
    {
        const long at = (long) out[0].size();
        const int n = (int) std::min<long> (sizes[k % sizes.size()], end - at);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        block.clear();
        juce::MidiBuffer midi;
        const long next = (at + strokeEvery - 1) / strokeEvery * strokeEvery;
        if (next < at + n)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (int) (next / strokeEvery) % 5, (juce::uint8) 100),
                           (int) (next - at));
        p.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out[ch].insert (out[ch].end(), block.getReadPointer (ch), block.getReadPointer (ch) + n);
    }
}
} // namespace

TEST (OutputChain, AnnouncedBlockSizeDoesNotChangeTheSound)
{
    // A host that announces 2048 and then calls with sizes that change from call to call hears
    // what a host calling with the size it announced hears: strokes, a room change, strokes.
    const std::vector<int> matchedSizes { 256 };
    const std::vector<int> varyingSizes { 32, 64, 100, 128, 192, 256, 441, 480, 512, 1000, 1024, 2048, 7 };
    constexpr long strokeEvery = 9000;

    // The two must take up the new room at the same sample. Their convolutions' loader threads
    // build it while both play calls of 256 in step, with time between calls; a loader that
    // this machine keeps waiting past that time spoils the attempt, not the sound.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        auto matched = playing (R"({"params":{"room":1}})", 48000, 256);
        auto varying = playing (R"({"params":{"room":1}})", 48000, 2048);
        std::vector<float> a[2], b[2];
        render (*matched, a, 96000, matchedSizes, strokeEvery);
        render (*varying, b, 96000, varyingSizes, strokeEvery);

        for (auto* p : { matched.get(), varying.get() })
            restore (*p, stateBlob (R"({"roomSize":1.0,"params":{"room":1}})"));
        bool inStep = true;
        for (int step = 0; step < 10 && inStep && Access::roomImpulseLength (*matched) != 48000; ++step)
        {
            render (*matched, a, 256, matchedSizes, strokeEvery);
            render (*varying, b, 256, matchedSizes, strokeEvery);
            inStep = Access::roomImpulseLength (*varying) == Access::roomImpulseLength (*matched);
            std::this_thread::sleep_for (std::chrono::milliseconds (step == 0 ? 1000 : 500));
        }
        if (! inStep)
            continue;
        ASSERT_EQ (Access::roomImpulseLength (*matched), 48000);

        render (*matched, a, 96000, matchedSizes, strokeEvery);
        render (*varying, b, 96000, varyingSizes, strokeEvery);
        ASSERT_EQ (a[0].size(), b[0].size());
        ASSERT_GT (peakOf (a[0]), 0.05f);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < a[ch].size(); ++i)
                ASSERT_NEAR (a[ch][i], b[ch][i], 1e-5f) << ch << " " << i;
        return;
    }
    FAIL() << "the two rooms never changed at the same call";
}
