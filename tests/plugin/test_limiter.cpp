/*
 * Tests LookaheadLimiter, which works in place on one channel or two. Below the ceiling it acts as
 * a pure delay of its lookahead. A peak causes a linear gain fall across the window, which reaches
 * full reduction just as the peak comes out. Release is a one-pole rise back toward 1. Non-finite
 * samples come out as zeros, and an unprepared limiter leaves audio untouched.
 */
#include <LookaheadLimiter.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr float CEILING = 0.8912509f;

// Returned by value, so LookaheadLimiter must be movable or copyable; each test gets a freshly
// prepared limiter.
LookaheadLimiter prepared (double rate)
{
    LookaheadLimiter l;
    l.prepare (rate);
    return l;
}

// Runs a mono signal through in blocks of the given size.
std::vector<float> run (LookaheadLimiter& l, std::vector<float> x, int block = 97)
{
    // x is a copy processed in place, so the caller's vector stays the input. The last call is cut
    // short, because 97 does not divide the lengths used. A null second channel makes each call
    // mono.
    for (size_t at = 0; at < x.size(); at += (size_t) block)
        l.process (x.data() + at, nullptr, (int) std::min<size_t> ((size_t) block, x.size() - at));
    return x;
}
} // namespace

TEST (Limiter, QuietSignalIsDelayedByTheLookahead)
{
    auto l = prepared (48000);
    // 72 samples at 48 kHz is 1.5 ms.
    ASSERT_EQ (l.lookahead, 72);
    std::vector<float> x (4000);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-CEILING, CEILING);
    for (auto& v : x)
        v = d (rng);
    x[1000] = CEILING; // exactly the ceiling needs no reduction
    x[1001] = -CEILING;

    const auto y = run (l, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], i < 72 ? 0.0f : x[i - 72]) << i;
}

TEST (Limiter, SpikeInSilence)
{
    auto l = prepared (48000);
    std::vector<float> x (2000, 0.0f);
    x[500] = 2.0f;
    const auto y = run (l, x, 64);
    for (size_t i = 0; i < y.size(); ++i)
    {
        // The 2.0 spike at 500 leaves the delay at 572, scaled to just under the ceiling. Every
        // other output is exactly 0, because the gain only scales a delayed signal that is zero
        // there.
        if (i == 572)
        {
            EXPECT_LE (y[i], CEILING);
            EXPECT_GT (y[i], CEILING * 0.999f);
        }
        else
            ASSERT_EQ (y[i], 0.0f) << i;
    }
}

TEST (Limiter, BurstInsideASteadySignal)
{
    // 0.5 throughout, 3.0 from sample 2000 to 2499, at 48 kHz (M = 72, W = 73).
    auto l = prepared (48000);
    std::vector<float> x (12000, 0.5f);
    for (int i = 2000; i < 2500; ++i)
        x[(size_t) i] = 3.0f;
    const auto y = run (l, x, 128);
    // The gain is recovered as each output divided by the input 72 samples earlier.
    const auto gainAt = [&] (int i) { return y[(size_t) i] / x[(size_t) i - 72]; };

    // Unity until the burst enters the window, then a linear fall over 73 samples, reaching the
    // full reduction exactly when the burst comes out.
    for (int i = 72; i < 2000; ++i)
        ASSERT_EQ (gainAt (i), 1.0f) << i;
    // 0.8912509 / 3 is about 0.297.
    const float full = CEILING / 3.0f;
    for (int k = 0; k < 73; ++k)
    {
        // At k = 72 the expected gain is exactly full, at output 2072, where the burst's first
        // sample x[2000] comes out.
        const float expected = 1.0f - (1.0f - full) * (float) (k + 1) / 73.0f;
        EXPECT_NEAR (gainAt (2000 + k), expected, 2e-5f) << k;
    }
    // Outputs 2072 to 2571 are the burst samples 2000 to 2499, all held at full reduction.
    for (int i = 2072; i < 2572; ++i)
    {
        EXPECT_NEAR (gainAt (i), full, 1e-5f) << i;
        ASSERT_LE (std::abs (y[(size_t) i]), CEILING);
    }

    // Release: a one-pole rise toward 1 with a time constant of 0.1 s.
    const float start = gainAt (2572);
    for (int t : { 480, 2400, 4800 })
    {
        // 4800 samples is 0.1 s at 48 kHz. After t samples the remaining distance to 1 is scaled
        // by exp (-t / 4800), so about 37% is left at t = 4800.
        const double expected = 1.0 - (1.0 - start) * std::exp (-t / 4800.0);
        EXPECT_NEAR (gainAt (2572 + t), expected, 0.01) << t;
    }
    EXPECT_GT (gainAt (11999), gainAt (8000));
}

TEST (Limiter, CeilingIsNeverPassed)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> amp (0.0f, 20.0f), sign (-1.0f, 1.0f);
    for (double rate : { 44100.0, 96000.0, 8000.0 })
    {
        auto l = prepared (rate);
        std::vector<float> left (30000), right (30000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            // Alternates every 1000 samples between a steady 0.3 and random amplitudes up to 20.
            const float a = (i / 1000) % 2 ? amp (rng) : 0.3f;
            left[i] = a * sign (rng);
            // Every third right sample is 2.0 in size, so the right channel alone forces
            // reduction. Both channels must stay within the ceiling.
            right[i] = (i % 3 == 0 ? 2.0f : 0.1f) * sign (rng);
        }
        for (size_t i = 5000; i < 6000; ++i)
            left[i] = 2.0f; // a constant 2.0 after a quieter stretch
        // Calls of 333 samples, so no call lines up with the 1000-sample stretches.
        for (size_t at = 0; at < left.size(); at += 333)
        {
            const int n = (int) std::min<size_t> (333, left.size() - at);
            l.process (left.data() + at, right.data() + at, n);
        }
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_LE (std::abs (left[i]), CEILING) << rate << " " << i;
            ASSERT_LE (std::abs (right[i]), CEILING) << rate << " " << i;
        }
    }
}

TEST (Limiter, NonNumbersLeaveAsSilence)
{
    auto l = prepared (48000);
    std::vector<float> x (400, 0.25f);
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[101] = std::numeric_limits<float>::infinity();
    x[102] = -std::numeric_limits<float>::infinity();
    const auto y = run (l, x);
    for (size_t i = 0; i < y.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (y[i])) << i;
        // NaN, +inf and -inf at 100 to 102 come out as exact zeros at 172 to 174. Their neighbours
        // at 0.25 pass unchanged, so a non-number does not pull the gain down.
        if (i >= 172 && i <= 174)
            EXPECT_EQ (y[i], 0.0f);
        else if (i >= 72)
            EXPECT_EQ (y[i], 0.25f);
    }
}

TEST (Limiter, UnpreparedLimiterIsOff)
{
    LookaheadLimiter l;
    std::vector<float> x { 5.0f, -3.0f };
    // Without prepare, process changes nothing, even above the ceiling.
    l.process (x.data(), nullptr, 2);
    EXPECT_EQ (x[0], 5.0f);
    EXPECT_EQ (x[1], -3.0f);
}
