// The renderer: silence, splitting, output pointers, damping, the output bound and bad input.

#include "EngineTestUtil.h"
#include "PerArch.h"

#include <gtest/gtest.h>

#include <random>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{
// A few seconds of varied play, used to compare renders made in different ways.
void playScript (RumbardEngine& e, int step)
{
    // The script cycles through six steps. Every engine under comparison gets the same step at the
    // same point, so their renders should agree.
    switch (step % 6)
    {
        case 0:
            e.trigger ("hit", 0.9, noPos);
            break;
        case 1:
            e.trigger ("flam", 0.7, 0.4);
            break;
        case 2:
            e.trigger ("rim", 1, noPos);
            break;
        case 3:
            e.trigger ("roll", 0.6, noPos);
            break;
        case 4:
            e.release ("roll");
            e.setParam ("snare", 0.8);
            break;
        default:
            e.trigger ("dead", 0.8, 0.2);
            break;
    }
}
} // namespace

// Silence is exact zero, not merely small. The seed is unchanged, so nothing was drawn, and the
// clock still advances by every requested sample.
TEST (Render, FreshEngineIsExactlySilentAndDrawsNothing)
{
    RumbardEngine e (48000);
    const auto seed = e.seed;
    const auto out = render (e, 48000);
    for (size_t i = 0; i < out.L.size(); ++i)
        ASSERT_TRUE (out.L[i] == 0 && out.R[i] == 0) << i;
    EXPECT_EQ (e.seed, seed);
    EXPECT_EQ (e.clock, 48000);
}

TEST (Render, NothingForEmptyBlocks)
{
    RumbardEngine e (48000);
    e.trigger ("hit", 1, noPos);
    float out[4] = { 7, 7, 7, 7 };
    // A count of zero or below renders nothing: the clock stays at 0 and the buffer keeps its 7s.
    // The same pointer for both channels is harmless here because nothing is written.
    for (int n : { 0, -1, -1000 })
    {
        e.process (out, out, n);
        EXPECT_EQ (e.clock, 0);
        EXPECT_EQ (out[0], 7);
    }
    // The pending hit's force stays unread, with the ring's read index still at 0.
    EXPECT_EQ (e.fRead, 0);
}

// Four engines play the same script. One renders whole chunks, one renders random small pieces,
// one gets only a left buffer and one gets no buffers. Output and internal state must match bit
// for bit, so block splitting and missing outputs change nothing.
TEST (Render, SplitRendersAndNullPointersMatchOneRender)
{
    const int total = 48000 * 3;
    for (const char* body : { "great", "frame" })
    {
        RumbardEngine whole (48000), split (48000), leftOnly (48000), none (48000);
        for (auto* e : { &whole, &split, &leftOnly, &none })
            e->configure ({ body, "goat", "oak", "hand", 30 });

        std::vector<float> wL (total), wR (total), sL (total), sR (total), lo (total);
        std::mt19937 sizes (7);
        for (int step = 0, at = 0; at < total; ++step)
        {
            // 144000 samples divide into exactly 24 chunks of 6000. Script steps fall at chunk
            // starts, which are the same sample for every engine.
            const int chunk = std::min (total - at, 6000);
            for (auto* e : { &whole, &split, &leftOnly, &none })
                playScript (*e, step);
            whole.process (wL.data() + at, wR.data() + at, chunk);
            none.process (nullptr, nullptr, chunk);
            leftOnly.process (lo.data() + at, nullptr, chunk);
            for (int done = 0; done < chunk;)
            {
                // Piece sizes run from 1 to 700 from a fixed-seed generator. Each is cut to what
                // is left of the chunk, so a piece never crosses the point where the next step is
                // triggered.
                const int n = std::min (chunk - done, (int) (sizes() % 700) + 1);
                split.process (sL.data() + at + done, sR.data() + at + done, n);
                done += n;
            }
            at += chunk;
        }
        EXPECT_EQ (wL, sL) << body;
        EXPECT_EQ (wR, sR) << body;
        EXPECT_EQ (wL, lo) << body;
        // This guards against two silent renders matching trivially.
        EXPECT_GT (peakOf (wL), 0.01f);
        for (auto* e : { &split, &leftOnly, &none })
        {
            EXPECT_EQ (e->seed, whole.seed);
            EXPECT_EQ (e->hits, whole.hits);
            EXPECT_EQ (std::vector<double> (std::begin (e->head.y1), std::end (e->head.y1)),
                       std::vector<double> (std::begin (whole.head.y1), std::end (whole.head.y1)));
            EXPECT_EQ (e->output.limiterEnv, whole.output.limiterEnv);
            EXPECT_EQ (e->output.dcL.out, whole.output.dcL.out);
        }
    }
}

// Every level is pushed to 2, with full snare and crack. Forty strokes 2400 samples apart drive
// the limiter hard.
TEST (Render, OutputStaysWithinTheLimiterBound)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        RumbardEngine e (sr);
        for (const char* name : { "headLevel", "boomLevel", "shellLevel", "snareLevel", "master" })
            e.setParam (name, 2);
        e.setParam ("snare", 1);
        e.setParam ("crack", 1);
        float peak = 0;
        for (int s = 0; s < 40; ++s)
        {
            e.trigger (s % 3 == 0 ? "rim" : "hit", 1, noPos);
            peak = std::fmax (peak, peakOf (render (e, 2400).L));
        }
        EXPECT_GT (peak, 0.79f) << "the limiter must have been working";
        // outputBound at 48000: exp(1/3840) ≈ 1.00026 gives a limited level of ≈ 0.89023. The soft
        // clip then maps this to 0.89023 / 1.10683 ≈ 0.8043.
        EXPECT_LE (peak, outputBound (sr)) << sr;
        EXPECT_NEAR (outputBound (sr), 0.804, 0.001);
    }
}

// A dead stroke leaves the drum undamped for 864 samples (18 ms at 48000), then scales its state
// by 0.9988 per sample. Full choke scales by 0.996, and the two multiply.
TEST (Render, DeadStrokeAndChokeDamping)
{
    struct Case
    {
        bool dead;
        double choke;
        double factor;
    };
    const Case cases[] = { { true, 0, 0.9988 }, { false, 1, 0.996 }, { true, 1, 0.9988 * 0.996 } };
    for (const auto& c : cases)
    {
        RumbardEngine e (48000);
        e.trigger (c.dead ? "dead" : "hit", 1, noPos);
        e.setParam ("choke", c.choke);
        // Only the dead stroke has the 864-sample hold. A choke damps from the first sample.
        const int undamped = c.dead ? 864 : 0;
        render (e, undamped);
        EXPECT_EQ (e.muteDelay, 0);
        // One more sample: the boom's damped state shows the factor.
        const double by1 = e.boom.y1;
        render (e, 1);
        // After one sample, y2 equals the previous y1 times the factor, so the damping scales the
        // stored state as it shifts.
        EXPECT_DOUBLE_EQ (e.boom.y2, by1 * c.factor);
    }
}

// The frame body drives only the near head: every far-head value stays exactly 0, yet the snare
// still picks up the near head.
TEST (Render, OneHeadedBodyLeavesTheFarHeadAlone)
{
    RumbardEngine e (48000);
    e.configure ({ "frame", "goat", "oak", "hand", 20 });
    e.setParam ("snare", 1);
    e.trigger ("hit", 1, noPos);
    render (e, 4800);
    for (int i = 0; i < e.N; ++i)
        EXPECT_EQ (e.farHead.y1[i], 0);
    EXPECT_GT (e.snare.env, 0); // the snare followed the near head
}

// With the snare off, its envelope and filter state are frozen rather than decayed.
TEST (Render, SnareOffKeepsItsState)
{
    RumbardEngine e (48000);
    e.setParam ("snare", 1);
    e.trigger ("hit", 1, noPos);
    render (e, 2000);
    const double env = e.snare.env;
    const double s2 = e.snare.y1;
    ASSERT_GT (env, 0);
    e.setParam ("snare", 0);
    render (e, 2000);
    EXPECT_EQ (e.snare.env, env);
    EXPECT_EQ (e.snare.y1, s2);
}

// glideF stays at 1 for the first 31 samples and takes 1 + glideAmt on the 32nd. It then settles
// back to within 0.0005 of 1 over three seconds.
TEST (Render, GlideSettlesInSteps)
{
    RumbardEngine e (48000);
    e.setParam ("glide", 1);
    e.trigger ("hit", 1, noPos);
    ASSERT_GT (e.glideAmt, 0.1);
    render (e, 31);
    EXPECT_EQ (e.glideF, 1);
    render (e, 1);
    EXPECT_NEAR (e.glideF, 1 + e.glideAmt, 1e-15);
    render (e, 48000 * 3);
    EXPECT_LE (std::fabs (e.glideF - 1), 0.0005 + 1e-12);
}

#if defined(__SSE2__)
// Where the processor has 512-bit vectors the banks step eight modes at a time; four at a time
// must give the same bits, as on every other processor.
TEST (Render, EightLaneBanksGiveTheBitsOfFour)
{
    // wideVectors reports whether the 512-bit path is available; without it there is nothing to
    // compare.
    if (! perArch::wideVectors())
        GTEST_SKIP() << "this processor steps the banks four modes at a time only";
    for (const char* body : { "great", "frame" })
    {
        RumbardEngine wide (48000), narrow (48000);
        // Forced onto the four-mode path while wide keeps the default.
        narrow.wideBanks = false;
        std::vector<float> wL, wR, nL, nR;
        for (auto* e : { &wide, &narrow })
        {
            e->configure ({ body, "calf", "oak", "hand", 26 });
            e->setParam ("glide", 3);
            auto& L = e == &wide ? wL : nL;
            auto& R = e == &wide ? wR : nR;
            for (int step = 0; step < 12; ++step)
            {
                playScript (*e, step);
                // Block lengths run from 4000 to 5067 in steps of 97, so block edges fall at
                // varied offsets against groups of four or eight modes.
                const auto out = render (*e, 4000 + 97 * step);
                L.insert (L.end(), out.L.begin(), out.L.end());
                R.insert (R.end(), out.R.begin(), out.R.end());
            }
        }
        EXPECT_EQ (wL, nL) << body;
        EXPECT_EQ (wR, nR) << body;
        EXPECT_EQ (std::vector<double> (wide.men.begin(), wide.men.end()),
                   std::vector<double> (narrow.men.begin(), narrow.men.end()))
            << body;
        EXPECT_GT (peakOf (wL), 0.01f) << body;
    }
}

// The render flushes subnormal values itself, so its output cannot depend on the caller's
// floating-point mode, and the caller gets its own mode back.
TEST (Render, CallersFloatModeChangesNothingAndIsRestored)
{
    // In MXCSR, bit 15 is flush-to-zero and bit 6 is denormals-are-zero. The mask 0xffc0 drops
    // bits 0 to 5, the sticky exception flags.
    const unsigned flushBits = 0x8040u; // flush-to-zero, denormals-are-zero
    const unsigned callerMode = _mm_getcsr();
    // The mode: rounding, exception masks and the two flush bits, not the sticky exception flags.
    auto modeNow = [] { return _mm_getcsr() & 0xffc0u; };
    struct Run
    {
        std::vector<float> L, R;
        std::vector<double> state;
    };
    // Each run plays under the given mode and checks after every render that the mode came back
    // unchanged. It restores the caller's mode before gathering state.
    auto play = [&] (unsigned mode)
    {
        RumbardEngine e (48000);
        e.configure ({ "war", "hair", "oak", "hand", 20 });
        Run run;
        _mm_setcsr (mode);
        for (int step = 0; step < 12; ++step)
        {
            playScript (e, step);
            const auto out = render (e, 6000);
            EXPECT_EQ (modeNow(), mode & 0xffc0u) << "step " << step;
            run.L.insert (run.L.end(), out.L.begin(), out.L.end());
            run.R.insert (run.R.end(), out.R.begin(), out.R.end());
        }
        // Then a long ring-out, through which the short modes fall far below any float.
        e.release ("roll");
        render (e, 48000 * 12);
        EXPECT_EQ (modeNow(), mode & 0xffc0u);
        _mm_setcsr (callerMode);
        for (const double* v : { e.head.y1, e.head.y2, e.farHead.y1, e.farHead.y2 })
            run.state.insert (run.state.end(), v, v + NMODES);
        run.state.insert (run.state.end(), e.men.begin(), e.men.end());
        run.state.insert (run.state.end(), e.band.y1, e.band.y1 + NHF);
        run.state.insert (run.state.end(), e.hoop.y1, e.hoop.y1 + NCL);
        run.state.insert (run.state.end(), e.shell.y1, e.shell.y1 + NSHELL);
        return run;
    };

    // The same script is played once with both flush bits cleared and once with both set.
    const auto plain = play (callerMode & ~flushBits);
    const auto flushed = play (callerMode | flushBits);
    EXPECT_EQ (plain.L, flushed.L);
    EXPECT_EQ (plain.R, flushed.R);
    EXPECT_EQ (plain.state, flushed.state);
    // No state value is left subnormal even in the plain run, so the render flushes them itself.
    for (size_t i = 0; i < plain.state.size(); ++i)
        EXPECT_NE (std::fpclassify (plain.state[i]), FP_SUBNORMAL) << "state value " << i;
}
#endif

// Outside values (saved states, messages) must never make the drum render non-numbers or
// leave it silent for good.
TEST (Robustness, AnyInputGivesFiniteBoundedOutput)
{
    std::mt19937 rng (20261215);
    std::uniform_real_distribution<double> unit (0, 1);
    // Extremes, infinities, NaN and tiny or negative values are fed to every kind of input.
    const double wild[] = { std::nan (""), INFINITY, -INFINITY, 1e308, -1e308, 1e30, -1e30, 0, -1,
                            1e-300,        1e6,      500,       -500 };
    const char* kinds[] = { "hit", "centre", "off", "edge", "rim", "dead", "flam", "roll", "choke", "bogus" };
    const char* bodies[] = { "great", "war", "frame", "x" };
    const char* beaters[] = { "felt", "stick", "hand", "fist", "rawhide", "" };
    // Half the time the value is a wild one; otherwise it is uniform in [-1.2, 2.8).
    auto value = [&] { return unit (rng) < 0.5 ? wild[rng() % std::size (wild)] : (unit (rng) - 0.3) * 4; };

    // Rates of 0, negative or NaN are out of range. 1 and 8000 are legal but extreme.
    for (double sr : { 48000.0, 44100.0, 0.0, -5.0, std::nan (""), 8000.0, 1.0 })
    {
        RumbardEngine e (sr);
        // The bound uses e.sr, the rate the engine actually chose, which need not equal the
        // requested sr.
        const double bound = outputBound (e.sr);
        std::vector<float> L (512), R (512);
        for (int round = 0; round < 300; ++round)
        {
            // Per round: 35% set a random parameter, 40% trigger, 5% configure, 5% release and 15%
            // render only. Each round then renders 0 to 511 samples.
            const double r = unit (rng);
            if (r < 0.35)
                e.setParam (PARAM_FIELDS[rng() % NPARAMS].name, value());
            else if (r < 0.75)
                e.trigger (kinds[rng() % std::size (kinds)], value(), value());
            else if (r < 0.8)
                e.configure ({ bodies[rng() % 4], "goat", "oak", beaters[rng() % 6], value() });
            else if (r < 0.85)
                e.release (unit (rng) < 0.5 ? "roll" : "choke");
            const int n = (int) (rng() % 512);
            e.process (L.data(), R.data(), n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (L[i]) && std::isfinite (R[i])) << "sr " << sr << " round " << round;
                ASSERT_LE (std::fabs (L[i]), bound);
                ASSERT_LE (std::fabs (R[i]), bound);
            }
        }

        // Back to normal: default parameters and a normal configuration sound as a new drum does.
        for (const auto& field : PARAM_FIELDS)
            e.setParam (field.name, PARAM_DEFAULTS.*field.member);
        e.release ("roll");
        e.configure (DEFAULT_CFG);
        // Two seconds let what still rings from the random rounds fade before the measured hit.
        render (e, 48000 * 2);
        e.trigger ("hit", 0.8, noPos);
        const float peak = peakOf (render (e, 24000).L);

        // The fresh engine is built at e.sr, so an out-of-range request is compared with the rate
        // it fell back to.
        RumbardEngine fresh (e.sr);
        fresh.trigger ("hit", 0.8, noPos);
        const float expected = peakOf (render (fresh, 24000).L);
        EXPECT_GT (expected, 0.05f);
        // A 25% tolerance allows for what still rings after the reset.
        EXPECT_NEAR (peak, expected, 0.25 * expected) << "sr " << sr;
    }
}

TEST (Robustness, OutOfDomainSettingsFallBack)
{
    // Sizes and rates outside the engine's domain play as the defaults do.
    RumbardEngine zeroRate (0), ref (48000);
    // A rate of 0 falls back to 48000.
    EXPECT_EQ (zeroRate.sr, 48000);
    for (double size : { 0.0, -12.0, std::nan (""), (double) INFINITY })
    {
        RumbardEngine e (48000);
        e.configure ({ "great", "cowhide", "oak", "stick", size });
        // The odd size is stored unchanged, yet the modes and boom are built as for the default
        // size.
        EXPECT_TRUE (e.cfg.size == size || std::isnan (size)) << "stored as given";
        EXPECT_EQ (e.mF, ref.mF) << size;
        EXPECT_EQ (e.boom.a1, ref.boom.a1) << size;
    }
    for (double rate : { 0.0, -3.0, std::nan ("") })
    {
        RumbardEngine e (48000);
        e.setParam ("rollRate", rate);
        e.trigger ("roll", 0.8, noPos);
        render (e, 1);
        // Bad roll rates fall back to 14 strokes per second. With integer division, 48000 / 14 =
        // 3428, so the first gap must lie between 3085 and 3771 samples.
        EXPECT_GE (e.rollNext, (std::int64_t) (48000 / 14 * 0.9)) << rate;
        EXPECT_LE (e.rollNext, (std::int64_t) (48000 / 14 * 1.1 + 1)) << rate;
    }
}

// The hand noise's memo must give exactly the numbers of the formula it stands for, at every
// sample of a stroke's noise and at every rate, its shared exponentials included; a sample past
// its rows, or a clock it was not made for, is left to the formula.
TEST (Render, HandDecayMemoGivesTheFormulasNumbers)
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        HandDecayMemo memo;
        memo.prepare (sr);
        // A stroke's noise lasts round(0.25·sr) samples, for example 12000 at 48000.
        const int length = (int) std::floor (0.25 * sr + 0.5);
        double tb = 0;
        int served = 0;
        // tb is built by adding 1/sr repeatedly, as a running clock would be, not as k/sr. The
        // memo must match that exact value.
        for (int k = 0; k < length; ++k, tb = tb + 1 / sr)
        {
            const auto* row = memo.at (k, tb);
            if (row == nullptr)
                continue;
            ++served;
            // A served row carries the exact time it was made for.
            ASSERT_EQ (row->t, tb);
            for (int b = 0; b < NBANDS; ++b)
            {
                const auto& lv = HAND_LV[b];
                ASSERT_EQ (row->decay[b], handDecay (tb, lv.peakTime, lv.decay, lv.tail))
                    << sr << " sample " << k << " band " << b;
            }
            ASSERT_EQ (memo.at (k, tb), row) << "a made row is kept";
        }
        // The memo covers round(0.25·min(sr, 96000)) + 1 samples. At 192000 only the first 24001
        // of 48000 samples are served; at 48000 all 12000 are.
        EXPECT_EQ (served, std::min (length, (int) std::floor (0.25 * std::min (sr, 96000.0) + 0.5) + 1)) << sr;
        EXPECT_EQ (memo.at (-1, 0), nullptr);
        // Negative indices and indices past the memo's rows get no row.
        EXPECT_EQ (memo.at (length + 24001, 0.3), nullptr);
    }
}
