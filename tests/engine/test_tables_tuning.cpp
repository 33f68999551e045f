// Parameters, tables, the generator, the Bessel series and the membrane's tuning.

#include "Bessel.h"
#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST (NewEngine, StartsConfiguredWithDefaults)
{
    // A new engine at 48 kHz must already be configured: 24 modes, no hits, clock at zero, and an
    // empty event list with room reserved for at least 256 events, so early events need no
    // allocation.
    RumbardEngine e (48000);
    EXPECT_EQ (e.version, 1);
    EXPECT_EQ (e.N, 24);
    EXPECT_EQ (e.hits, 0);
    EXPECT_EQ (e.clock, 0);
    EXPECT_TRUE (e.events.empty());
    EXPECT_GE (e.events.capacity(), 256u);
    EXPECT_EQ (e.params.air, 0.15);
    // PARAM_FIELDS pairs each parameter's name with a member pointer, so this loop compares every
    // listed field against PARAM_DEFAULTS and prints the name of any field that differs.
    for (const auto& field : PARAM_FIELDS)
        EXPECT_EQ (e.params.*field.member, PARAM_DEFAULTS.*field.member) << field.name;
    EXPECT_EQ (e.cfg.body, "great");
    EXPECT_EQ (e.cfg.skin, "cowhide");
    EXPECT_EQ (e.cfg.surface, "oak");
    EXPECT_EQ (e.cfg.beater, "stick");
    EXPECT_EQ (e.cfg.size, 36);
    EXPECT_EQ (e.glideF, 1);
    EXPECT_DOUBLE_EQ (e.curPos, 0.15);
    for (auto* v : { &e.mF, &e.mT, &e.mRad, &e.men, &e.mGain })
        EXPECT_EQ (v->size(), 24u);
    EXPECT_EQ (e.mM.size(), 24u);

    // The constructor's configure made the 16 clatter draws.
    RumbardEngine g (48000);
    g.seed = 0x51ed27;
    for (int i = 0; i < 16; ++i)
        g.rand();
    EXPECT_EQ (e.seed, g.seed);
}

TEST (Generator, FirstDrawsFromTheSeed)
{
    RumbardEngine e (48000);
    e.seed = 0x51ed27;
    const double r1 = e.rand();
    const double r2 = e.rand();
    // These are the first two draws from the starting seed; tests that depend on the random
    // sequence rely on this order.
    EXPECT_NEAR (r1, 0.513, 0.0005);
    EXPECT_NEAR (r2, 0.646, 0.0005);
    EXPECT_GE (r1, 0);
    EXPECT_LT (r1, 1);
}

TEST (Bessel, SeriesValues)
{
    EXPECT_EQ (besselJ (0, 0), 1);
    // J_m(0) is 1 for m = 0 and 0 for every higher order, so the series must return these exactly.
    for (int m = 1; m <= 9; ++m)
        EXPECT_EQ (besselJ (m, 0), 0) << m;
    EXPECT_NEAR (besselJ (0, 1), 0.7652, 5e-5);
    EXPECT_NEAR (besselJ (1, 1), 0.4401, 5e-5);
    // Each membrane row is a zero of its Bessel function.
    for (const auto& mode : MEMBRANE)
        EXPECT_NEAR (besselJ ((int) mode.m, mode.j), 0, 1e-4) << mode.m << "," << mode.n;
}

TEST (Bessel, ModePeaks)
{
    const double* peaks = modePeaks();
    // The m = 0 rows peak at exactly 1, and the m = 1 and m = 2 rows at about 0.582 and 0.486, the
    // first maxima of J_1 and J_2. Higher orders are not checked.
    for (int i = 0; i < NMODES; ++i)
    {
        if (MEMBRANE[i].m == 0)
            EXPECT_EQ (peaks[i], 1) << i;
        else if (MEMBRANE[i].m == 1)
            EXPECT_NEAR (peaks[i], 0.582, 0.0005) << i;
        else if (MEMBRANE[i].m == 2)
            EXPECT_NEAR (peaks[i], 0.486, 0.0005) << i;
    }
}

TEST (SetParam, NamesAreExact)
{
    RumbardEngine e (48000);
    const auto before = e.params;
    // Case variants, a trailing space, the empty name and "room" change no field and leave the
    // applied position at its default, 0.15.
    for (const char* name : { "Pos", "room", "", "pos ", "POS" })
        e.setParam (name, 0.7);
    for (const auto& field : PARAM_FIELDS)
        EXPECT_EQ (e.params.*field.member, before.*field.member) << field.name;
    EXPECT_DOUBLE_EQ (e.curPos, 0.15);
}

TEST (SetParam, PositionIsStoredAsGivenAndAppliedClamped)
{
    struct Case
    {
        double v, curPos;
    };
    // Each case pairs a given value with the applied position: 1.5 clamps to 0.97, -0.2 to 0, and
    // 0.4 passes through unchanged.
    for (const auto c : { Case { 1.5, 0.97 }, Case { -0.2, 0 }, Case { 0.4, 0.4 } })
    {
        RumbardEngine e (48000);
        e.setParam ("pos", c.v);
        EXPECT_EQ (e.params.pos, c.v);
        EXPECT_DOUBLE_EQ (e.curPos, c.curPos) << c.v;
    }
}

TEST (SetParam, PlainValuesCallNothing)
{
    RumbardEngine e (48000);
    const auto mF = e.mF;
    const auto gains = e.mGain;
    // These three parameters are only stored; the mode frequencies, the gains and the version must
    // stay unchanged.
    e.setParam ("heelToe", 80);
    e.setParam ("calib", 0);
    e.setParam ("choke", 1);
    EXPECT_EQ (e.params.heelToe, 80);
    EXPECT_EQ (e.params.calib, 0);
    EXPECT_EQ (e.params.choke, 1);
    EXPECT_EQ (e.mF, mF);
    EXPECT_EQ (e.mGain, gains);
    EXPECT_EQ (e.version, 1);
}

TEST (SetParam, TensionAndBendRetune)
{
    RumbardEngine e (48000);
    const double f01 = e.f01;
    // A tension of 12 doubles f01 (66.67 to 133.33 Hz), and a bend of -12 undoes it exactly, so
    // both shift the pitch in the same units and add together.
    e.setParam ("tension", 12);
    EXPECT_NEAR (e.f01, 2 * f01, 1e-9);
    EXPECT_NEAR (e.f01, 133.33, 0.005);
    e.setParam ("bend", -12);
    EXPECT_NEAR (e.f01, f01, 1e-9);
    EXPECT_EQ (e.version, 1);
}

TEST (Release, OnlyRollAndChoke)
{
    RumbardEngine e (48000);
    // Releasing a roll that never started leaves roll at 0.
    e.release ("roll");
    EXPECT_EQ (e.roll, 0);
    e.trigger ("roll", 0.8, noPos);
    e.trigger ("choke", 1, noPos);
    // Only the exact kinds "roll" and "choke" are released; other kinds and case variants leave
    // both active.
    for (const char* kind : { "hit", "Choke", "Roll", "" })
        e.release (kind);
    EXPECT_EQ (e.roll, 1);
    EXPECT_EQ (e.params.choke, 1);
    e.release ("choke");
    e.release ("roll");
    EXPECT_EQ (e.roll, 0);
    EXPECT_EQ (e.params.choke, 0);
}

TEST (Tuning, DefaultDrumFigures)
{
    RumbardEngine e (48000);
    EXPECT_NEAR (e.f01, 66.67, 0.005);
    EXPECT_NEAR (e.mT[0], 2.356, 0.0005); // the fundamental rings for Tbase
    EXPECT_NEAR (e.mF[1], 113.47, 0.005);
    EXPECT_NEAR (e.mT[1], 1.549, 0.0005);
    EXPECT_NEAR (e.mRad[1], 0.694, 0.0005);
    EXPECT_NEAR (e.mF[3], 166.94, 0.005);
    EXPECT_EQ (e.mRad[3], 1);
    EXPECT_EQ (*std::max_element (e.mF.begin(), e.mF.end()), e.mF[23]);
    EXPECT_NEAR (e.mF[23], 446.73, 0.005);
    // The partials start 4% above the highest membrane mode: 1.04 × 446.73 = 464.60 Hz. Every hF
    // must lie between that and 9500 Hz.
    const double flo = 1.04 * e.mF[23];
    EXPECT_NEAR (flo, 464.60, 0.005);
    EXPECT_NEAR (e.hF[0], 467.99, 0.005);
    EXPECT_NEAR (e.hBase[0], -0.749, 0.0005);
    EXPECT_NEAR (e.mGain[0], 0.968, 0.0005);
    for (int h = 0; h < NHF; ++h)
    {
        EXPECT_GE (e.hF[h], flo);
        EXPECT_LE (e.hF[h], 9500);
        EXPECT_GE (e.hT[h], 0.006);
    }
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (e.mM[i], (int) MEMBRANE[i].m);
}

TEST (Tuning, SkinAndDamping)
{
    RumbardEngine e (48000);
    e.configure ({ "great", "hair", "oak", "stick", 36 });
    EXPECT_NEAR (e.f01, 60, 1e-9);

    RumbardEngine a (48000), b (48000), free (48000);
    // Damp 0.9 with press 0.5 must give the same ring times as damp 1 with no press. The
    // fundamental's time is then 0.15 of the undamped time.
    a.setParam ("damp", 0.9);
    a.setParam ("press", 0.5);
    b.setParam ("damp", 1);
    b.setParam ("press", 0);
    free.setParam ("damp", 0);
    EXPECT_EQ (a.mT, b.mT);
    EXPECT_NEAR (a.mT[0], 0.15 * free.mT[0], 1e-12);
    for (int h = 0; h < NHF; ++h)
        EXPECT_EQ (a.hT[h], b.hT[h]);
}

TEST (Tuning, SetPosClampsAndShapes)
{
    RumbardEngine a (48000), b (48000);
    a.setPos (1.2);
    b.setPos (0.97);
    EXPECT_EQ (a.mGain, b.mGain);
    EXPECT_DOUBLE_EQ (a.curPos, 0.97);

    // Position 0 is the centre, where J_m is 0 for m ≥ 1. Only the m = 0 modes keep gain there,
    // the partials fall to 0.35 of their base, and the stored pos parameter is untouched.
    a.setPos (-1);
    EXPECT_EQ (a.curPos, 0);
    for (int i = 0; i < 24; ++i)
        if (a.mM[i] != 0)
            EXPECT_EQ (a.mGain[i], 0) << i;
        else
            EXPECT_GT (a.mGain[i], 0) << i;
    for (int h = 0; h < NHF; ++h)
        EXPECT_DOUBLE_EQ (a.hG[h], 0.35 * a.hBase[h]);
    EXPECT_EQ (a.params.pos, 0.15);
}

TEST (Tuning, ModesAboveTheLimitAreSilencedFarHeadKept)
{
    RumbardEngine e (48000);
    // At 48 kHz the limit is 21600 Hz. A mode exactly at the limit keeps its coefficients; one
    // just above is zeroed in the head and in the band.
    const double limit = 0.45 * e.sr;
    const std::vector<double> farBefore (std::begin (e.farHead.a1), std::end (e.farHead.a1));
    e.mF[0] = limit;                             // exactly at 0.45·sr: still sounds
    e.mF[1] = std::nextafter (limit, 2 * limit); // just above: silent
    e.hF[0] = std::nextafter (limit, 2 * limit);
    e.updateCoefs (1);
    EXPECT_NE (e.head.b[0], 0);
    EXPECT_NE (e.farHead.a1[0], farBefore[0]);
    EXPECT_EQ (e.head.a1[1], 0);
    EXPECT_EQ (e.head.a2[1], 0);
    EXPECT_EQ (e.head.b[1], 0);
    EXPECT_EQ (e.farHead.a1[1], farBefore[1]); // the far head keeps its last coefficients
    EXPECT_EQ (e.band.b[0], 0);
    EXPECT_NE (e.band.b[1], 0);
}

TEST (Tuning, LowRateBandRunsDownward)
{
    // At 8 kHz the limit, 3600 Hz, lies below the partials' lower bound. The partials must then
    // fall between 3600 Hz and that bound, and any above 3600 Hz must be silent.
    RumbardEngine e (8000);
    e.configure ({ "frame", "goat", "oak", "stick", 12 });
    e.setParam ("tension", 12);
    e.setParam ("bend", 12);
    const double fTop = *std::max_element (e.mF.begin(), e.mF.end());
    const double flo = std::max (1.04 * fTop, 300.0);
    ASSERT_LT (0.45 * 8000, flo);
    for (int h = 0; h < NHF; ++h)
    {
        EXPECT_LE (e.hF[h], flo);
        EXPECT_GE (e.hF[h], 3600 - 1e-9);
        if (e.hF[h] > 3600)
            EXPECT_EQ (e.band.b[h], 0);
    }
}

TEST (Tuning, SameSettingsSameModesWhateverWasPlayed)
{
    RumbardEngine a (48000), b (48000);
    b.trigger ("flam", 1, noPos);
    b.trigger ("rim", 1, noPos);
    std::vector<float> buf (5000);
    // Renders 5000 samples into one buffer used for both channels, so that the generator state
    // moves on before b is configured.
    b.process (buf.data(), buf.data(), 5000);
    b.configure ({ "war", "calf", "oak", "felt", 30 });
    a.configure ({ "war", "calf", "oak", "felt", 30 });
    // The seeds differ after playing, yet every table matches, so the modes depend only on the
    // configuration and not on the generator's state.
    EXPECT_NE (a.seed, b.seed);
    EXPECT_EQ (a.mF, b.mF);
    EXPECT_EQ (a.mT, b.mT);
    EXPECT_EQ (a.mGain, b.mGain);
    for (int h = 0; h < NHF; ++h)
    {
        EXPECT_EQ (a.hF[h], b.hF[h]);
        EXPECT_EQ (a.hBase[h], b.hBase[h]);
    }
}
