/*
 * Checks hm::makeRoomImpulse, which builds a two-channel noise impulse of floor(seconds x rate)
 * samples from a juce::Random seeded with hm::ROOM_SEED, and hm::roomImpulseGain, which gives its
 * scale from a measured power and the rate. The tests pin the generator's sequence, byte-identical
 * output for equal inputs, the lengths and fade-in, and an RMS level that depends on the rate but
 * not on the length.
 */
#include <RoomImpulse.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
double rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return std::sqrt (sum / (b.getNumChannels() * b.getNumSamples()));
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;
    return true;
}
} // namespace

TEST (RoomImpulse, GeneratorSequence)
{
    // Pins the first three draws from hm::ROOM_SEED, so a change in juce::Random's sequence shows
    // here rather than only as changed impulses.
    juce::Random r (hm::ROOM_SEED);
    EXPECT_NEAR (r.nextDouble(), 0.177, 0.0005);
    EXPECT_NEAR (r.nextDouble(), 0.249, 0.0005);
    EXPECT_NEAR (r.nextDouble(), 0.943, 0.0005);
}

TEST (RoomImpulse, SameInputsGiveTheSameImpulse)
{
    const auto a = hm::makeRoomImpulse (2.6, 48000);
    const auto b = hm::makeRoomImpulse (2.6, 48000);
    EXPECT_TRUE (identical (a, b));

    const auto c = hm::makeRoomImpulse (2.6, 44100);
    EXPECT_FALSE (identical (a, c));
    // A different rate changes the sample at the same index, not just the length.
    EXPECT_NE (a.getSample (1, 1000), c.getSample (1, 1000));
}

TEST (RoomImpulse, LengthsFadeAndChannels)
{
    struct Case
    {
        double seconds, rate;
        int length;
    };
    // Lengths are seconds x rate: 2.6 x 48000 = 124800, 5 x 96000 = 480000, 0.4 x 22050 = 8820.
    for (const auto& c : { Case { 2.6, 48000, 124800 }, Case { 2.6, 44100, 114660 }, Case { 5, 96000, 480000 },
                           Case { 0.4, 22050, 8820 } })
    {
        const auto ir = hm::makeRoomImpulse (c.seconds, c.rate);
        ASSERT_EQ (ir.getNumChannels(), 2);
        EXPECT_EQ (ir.getNumSamples(), c.length);
        // The fade-in starts at zero, so sample 0 is 0 on both channels.
        EXPECT_EQ (ir.getSample (0, 0), 0.0f);
        EXPECT_EQ (ir.getSample (1, 0), 0.0f);
    }

    // The first 300 samples rise with the fade: their envelope is far below what follows.
    const auto ir = hm::makeRoomImpulse (2.6, 48000);
    float early = 0, late = 0;
    int differing = 0;
    for (int i = 0; i < 300; ++i)
    {
        if (i < 30)
            early = std::max (early, std::abs (ir.getSample (0, i)));
        // Counts the samples from 300 to 599 where left and right differ.
        differing += ir.getSample (0, i + 300) != ir.getSample (1, i + 300);
    }
    for (int i = 300; i < 600; ++i)
        late = std::max (late, std::abs (ir.getSample (0, i)));
    EXPECT_LT (early, late * 0.2f);
    EXPECT_EQ (differing, 300); // the two channels are different noise
}

TEST (RoomImpulse, LevelDoesNotDependOnLength)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double seconds : { 0.4, 2.6, 5.0 })
        {
            // The expected RMS is a fixed level times 44100 / rate; at 48000 that is 0.0012589254
            // x 0.91875, about 1.15664e-3, the value checked below.
            const double expected = 0.0012589254117941675 * 44100 / rate;
            EXPECT_NEAR (rms (hm::makeRoomImpulse (seconds, rate)), expected, expected * 1e-5)
                << rate << " " << seconds;
        }
    EXPECT_NEAR (rms (hm::makeRoomImpulse (2.6, 48000)), 1.1566e-3, 0.0001e-3);
}

TEST (RoomImpulse, PowerlessImpulsesUseTheMinimumPower)
{
    EXPECT_EQ (hm::roomImpulseGain (1e-5, 48000), (float) (444148.8852809823 / 48000));
    EXPECT_EQ (hm::roomImpulseGain (0, 44100), (float) (444148.8852809823 / 44100));
    EXPECT_EQ (hm::roomImpulseGain (std::nan (""), 44100), (float) (444148.8852809823 / 44100));
    EXPECT_EQ (hm::roomImpulseGain (HUGE_VAL, 44100), (float) (444148.8852809823 / 44100));
    // A usable power of 0.5 gives (1 / 0.5) x the level x 44100 / rate, twice the level at 44100.
    // Tiny, zero, NaN and infinite powers all give one fixed number over the rate.
    EXPECT_EQ (hm::roomImpulseGain (0.5, 44100), (float) ((1 / 0.5) * 0.0012589254117941675 * 44100 / 44100));

    const auto empty = hm::makeRoomImpulse (0.4, 1.0); // floor(0.4) = 0 samples
    EXPECT_EQ (empty.getNumSamples(), 0);
    EXPECT_EQ (empty.getNumChannels(), 2);
}
