#include <PartitionedConvolver.h>
#include <RoomConvolution.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
std::vector<float> noise (int n, unsigned seed, int sparseness = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = rng() % (unsigned) sparseness == 0 ? u (rng) : 0.0f;
    return x;
}

// The convolver's output over `input`, fed in calls whose sizes come from `sizes` in turn.
std::vector<float> convolve (hm::PartitionedConvolver& c, const std::vector<float>& input,
                             const std::vector<int>& sizes)
{
    std::vector<float> out (input.size());
    for (size_t k = 0, at = 0; at < input.size(); ++k)
    {
        const int n = (int) std::min<size_t> ((size_t) sizes[k % sizes.size()], input.size() - at);
        c.process (input.data() + at, out.data() + at, n);
        at += (size_t) n;
    }
    return out;
}
} // namespace

TEST (PartitionedConvolver, EqualsDirectConvolution)
{
    // Lengths at and around the sample-by-sample head and the first levels' edges, and long
    // enough for four levels; calls of sizes that never line up with a tick.
    const std::vector<int> sizes { 1, 7, 64, 100, 33, 256, 2048, 5, 4096, 63, 65 };
    for (int length : { 1, 63, 64, 65, 448, 449, 2000, 9000, 40000 })
    {
        const auto h = noise (length, 11u + (unsigned) length);
        const auto x = noise (std::min (2 * length + 6000, 60000), 5, 3);
        hm::PartitionedConvolver c;
        c.setImpulse (h.data(), length);
        ASSERT_EQ (c.getImpulseLength(), length);
        const auto y = convolve (c, x, sizes);

        double worst = 0, peak = 0;
        for (size_t t = 0; t < x.size(); ++t)
        {
            double s = 0;
            for (size_t k = 0; k < (size_t) length && k <= t; ++k)
                s += (double) h[k] * x[t - k];
            worst = std::max (worst, std::abs (s - y[t]));
            peak = std::max (peak, std::abs (s));
        }
        EXPECT_LT (worst, 1e-5 * peak) << "length " << length;
    }
}

TEST (PartitionedConvolver, OutputDoesNotDependOnTheCallsOrWhatCameBeforeAReset)
{
    const auto h = noise (30000, 3);
    const auto x = noise (100000, 4, 5);
    hm::PartitionedConvolver a, b;
    a.setImpulse (h.data(), (int) h.size());
    b.setImpulse (h.data(), (int) h.size());
    const auto once = convolve (a, x, { 64 });

    convolve (b, noise (7777, 9), { 300 }); // something else first, then forgotten
    b.reset();
    const auto varied = convolve (b, x, { 1, 2048, 17, 4096, 64, 129 });
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_EQ (once[t], varied[t]) << t;
}

namespace
{
juce::AudioBuffer<float> constantImpulse (int length, float value)
{
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, length);
    return b;
}

// Plays a constant 1 through the room in calls of 256 until the room in use is `length` long
// (the loader builds it meanwhile); returns the left output from that call on, `more` samples.
std::vector<float> playUntilInUse (hm::RoomConvolution& room, int length, int more)
{
    std::vector<float> out;
    std::vector<float> l (256), r (256);
    for (int i = 0; i < 5000; ++i)
    {
        std::fill (l.begin(), l.end(), 1.0f);
        std::fill (r.begin(), r.end(), 1.0f);
        room.process (l.data(), r.data(), 256);
        if (room.getCurrentIRSize() == length || ! out.empty())
            out.insert (out.end(), l.begin(), l.end());
        if ((int) out.size() >= more)
            break;
        if (out.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return out;
}
} // namespace

TEST (RoomConvolution, NewImpulseCrossfadesInOverFiftyMilliseconds)
{
    hm::RoomConvolution room;
    room.takeImpulseWhileStopped (constantImpulse (1, 1.0f), 48000);
    room.prepare (48000);
    ASSERT_EQ (room.getCurrentIRSize(), 1);
    playUntilInUse (room, 1, 256);

    ASSERT_TRUE (room.canTakeImpulse());
    room.takeImpulse (constantImpulse (2, 0.125f), 48000); // DC gain 0.25
    const auto out = playUntilInUse (room, 2, 4096);
    ASSERT_GE (out.size(), 4096u);
    EXPECT_TRUE (room.canTakeImpulse());

    // The old room's share falls from 1 to 0 in a straight line over 2400 samples while the new
    // one's rises (the new room starts from silence: its first output has no earlier input).
    for (size_t i = 0; i < 2400; ++i)
    {
        const float g = 1.0f - (float) (i + 1) / 2400.0f;
        const float fresh = i == 0 ? 0.125f : 0.25f;
        ASSERT_NEAR (out[i], fresh * (1 - g) + 1.0f * g, 5e-5f) << i; // the ramp sums its steps in float
    }
    for (size_t i = 2400; i < out.size(); ++i)
        ASSERT_NEAR (out[i], 0.25f, 1e-6f) << i;
}

TEST (RoomConvolution, ImpulseForAnotherRateIsResampledAtItsLevel)
{
    // 20 ms of 96 kHz taps whose sum is 1, prepared at 48 kHz: half as many taps, the same sum.
    hm::RoomConvolution room;
    room.takeImpulseWhileStopped (constantImpulse (1920, 1.0f / 1920), 96000);
    room.prepare (48000);
    EXPECT_EQ (room.getCurrentIRSize(), 960);
    const auto out = playUntilInUse (room, 960, 4096);
    EXPECT_NEAR (out.back(), 1.0f, 0.01f);
}

TEST (RoomConvolution, EmptyOrNoImpulsePassesTheInput)
{
    for (bool given : { false, true })
    {
        hm::RoomConvolution room;
        if (given)
            room.takeImpulseWhileStopped (juce::AudioBuffer<float> (2, 0), 48000);
        room.prepare (48000);
        EXPECT_EQ (room.getCurrentIRSize(), 1);
        std::vector<float> l { 0.5f, -1.0f, 0.25f }, r { 1.0f, 2.0f, 3.0f };
        room.process (l.data(), r.data(), 3);
        EXPECT_EQ (l, (std::vector<float> { 0.5f, -1.0f, 0.25f }));
        EXPECT_EQ (r, (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    }
}
