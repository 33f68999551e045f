// Building a drum from a configuration.

#include "EngineTestUtil.h"

#include <gtest/gtest.h>

namespace
{
// Frequency in hertz and ring time in seconds, recovered from a resonator's coefficients by
// fromCoefs.
struct Recovered
{
    double f, T;
};

// Frequency and ring time back from a two-pole resonator's coefficients.
Recovered fromCoefs (double a1, double a2, double sr)
{
    // For a pole pair r·e^{±iw}, a2 is r², so its square root is the pole radius. The angle then
    // comes from a1 = 2r·cos w.
    const double r = std::sqrt (a2);
    // The time uses -6.91 ≈ ln(1/1000), so T is the number of seconds for the amplitude to fall 60
    // dB. For example, r = 0.999 at 48000 gives ln r ≈ -0.0010005 and T ≈ 6.91 / 48.02 ≈ 0.144 s.
    return { std::acos (a1 / (2 * r)) * sr / (2 * M_PI), -6.91 / (std::log (r) * sr) };
}
} // namespace

// Each of body, skin and beater is looked up on its own by an exact, case-sensitive key. A miss
// falls back to great, cowhide or felt respectively. The configuration itself is kept as given,
// unknown names included.
TEST (Configure, RowLookupIsExactWithFallbacks)
{
    struct Case
    {
        EngineConfig cfg;
        const char* body;
        const char* skin;
        const char* beater;
        double clT;
    };
    // "War", "Stick", "stick " and empty names all miss. The bongo row shows that only the body
    // falls back while hair and fist still match. clT is 0.03 for the war body and 0.06 for every
    // other body here.
    const Case cases[] = {
        { { "war", "goat", "oak", "rawhide", 36 }, "war", "goat", "rawhide", 0.03 },
        { { "War", "Goat", "oak", "Stick", 36 }, "great", "cowhide", "felt", 0.06 },
        { { "", "", "", "", 36 }, "great", "cowhide", "felt", 0.06 },
        { { "frame", "synthetic", "birch", "stick ", 36 }, "frame", "synthetic", "felt", 0.06 },
        { { "bongo", "hair", "oak", "fist", 36 }, "great", "hair", "fist", 0.06 },
    };
    for (const auto& c : cases)
    {
        // A fresh engine per case, so no earlier configure or random draw carries over.
        RumbardEngine e (48000);
        e.configure (c.cfg);
        EXPECT_STREQ (e.body->key, c.body);
        EXPECT_STREQ (e.skin->key, c.skin);
        EXPECT_STREQ (e.beater->key, c.beater);
        EXPECT_EQ (e.cfg.body, c.cfg.body);
        EXPECT_EQ (e.cfg.surface, c.cfg.surface);
        // Ring times of every clatter resonator lie within 0.7 to 1.3 of clT.
        for (int m = 0; m < NCL; ++m)
        {
            // Every clatter mode's ring time is checked to lie within ±30% of the body's clT.
            const auto rc = fromCoefs (e.hoop.a1[m], e.hoop.a2[m], 48000);
            EXPECT_GE (rc.T, 0.7 * c.clT - 1e-9) << c.cfg.body;
            EXPECT_LE (rc.T, 1.3 * c.clT + 1e-9) << c.cfg.body;
        }
    }
}

// A new engine has its clatter drawn without any configure call. Mode 0 comes out at 1800·(0.9 +
// 0.2·0.513) ≈ 1804.7 Hz.
TEST (Configure, NewEngineClatterDetune)
{
    RumbardEngine e (48000);
    const auto c0 = fromCoefs (e.hoop.a1[0], e.hoop.a2[0], 48000);
    const auto c7 = fromCoefs (e.hoop.a1[7], e.hoop.a2[7], 48000);
    EXPECT_NEAR (c0.f, 1800 * (0.9 + 0.2 * 0.513), 2);
    EXPECT_NEAR (c0.f, 1800, 10);
    EXPECT_NEAR (c0.T, 0.0652, 0.0001);
    EXPECT_NEAR (c7.f, 6690, 5);
    EXPECT_NEAR (c7.T, 0.0508, 0.0001);
}

// Default drum: shell mode m rings for 0.09 / (1 + 0.3m) s, giving 0.09, ≈0.0692, 0.05625 and
// ≈0.0474 s. The boom sits at ≈36.67 Hz, rings for 2.2 s and has level 1.
TEST (Configure, ShellAndBoomOfTheDefaultDrum)
{
    RumbardEngine e (48000);
    const double shell[] = { 380, 870, 1560, 2600 };
    for (int m = 0; m < 4; ++m)
    {
        const auto s = fromCoefs (e.shell.a1[m], e.shell.a2[m], 48000);
        EXPECT_NEAR (s.f, shell[m], 1e-6);
        EXPECT_NEAR (s.T, 0.09 / (1 + 0.3 * m), 1e-9);
    }
    const auto boom = fromCoefs (e.boom.a1, e.boom.a2, 48000);
    EXPECT_NEAR (boom.f, 36.67, 0.005);
    EXPECT_NEAR (boom.T, 2.2, 1e-9);
    EXPECT_EQ (e.boom.level, 1);
}

TEST (Configure, HandBankBySampleRate)
{
    struct Case
    {
        double sr;
        int band;
        double centre;
        bool sounds;
    };
    // Band 5's centre of 14071.25 Hz is capped at 0.42·sr: 0.42·32000 = 13440. At 22050 the cap
    // cannot help, since 14071.25 > 0.45·22050 = 9922.5, so the band is silenced with gain 0. Band
    // 4's 8774.96 Hz stays under 0.42·22050 = 9261, so it is kept unchanged.
    const Case cases[] = {
        { 48000, 5, 14071.25, true }, { 32000, 5, 13440, true }, // centre capped at 0.42·sr, still sounds
        { 22050, 5, 0, false },                                  // 14071.25 > 0.45·22050
        { 22050, 4, 8774.96, true },  { 96000, 0, 1341.64, true },
    };
    // Band gains at 48000. They scale by √(sr/48000); for example band 0 at 96000 is
    // 10.8346·1.4142 ≈ 15.32.
    const double K[] = { 10.8346, 8.7381, 7.9826, 6.3581, 5.4967, 5.1267 };
    for (const auto& c : cases)
    {
        RumbardEngine e (c.sr);
        const double g = e.hand.bands[c.band].gain;
        if (! c.sounds)
        {
            EXPECT_EQ (g, 0) << c.sr;
            continue;
        }
        EXPECT_NEAR (g, K[c.band] * std::sqrt (c.sr / 48000), 1e-12) << c.sr;
        // The band's centre back from its coefficients: cos w0 = -a1 / (1 + a2).
        const double a1 = e.hand.bands[c.band].a1, a2 = e.hand.bands[c.band].a2;
        // With a0 normalised to 1, the band-pass has a1 = -2cos w0 / (1+α) and 1 + a2 = 2 / (1+α).
        // Their ratio is therefore cos w0 for any bandwidth.
        const double cosw0 = -a1 / (1 + a2);
        EXPECT_NEAR (std::acos (cosw0) * c.sr / (2 * M_PI), c.centre, 0.01) << c.sr;
        EXPECT_EQ (e.hand.bands[c.band].b2, -e.hand.bands[c.band].b0); // a band-pass: b1 is 0
    }
    RumbardEngine e96 (96000);
    for (int b = 0; b < 6; ++b)
        EXPECT_NEAR (e96.hand.bands[b].gain, K[b] * 1.4142, 0.0005);
}

// Reconfiguring with the same settings rebuilds everything to the same values except the clatter.
// The clatter takes fresh random draws each time.
TEST (Configure, RepeatedCallsRedrawOnlyTheClatter)
{
    RumbardEngine e (48000);
    const auto ca1 = std::vector<double> (e.hoop.a1, e.hoop.a1 + NCL);
    const auto mF = e.mF;
    const double sa1 = e.shell.a1[0], ba1 = e.boom.a1, snareB0 = e.snare.b0;
    e.configure (DEFAULT_CFG);
    e.configure (DEFAULT_CFG);
    // The two calls leave the version counter at 3.
    EXPECT_EQ (e.version, 3);
    EXPECT_EQ (e.mF, mF);
    EXPECT_EQ (e.shell.a1[0], sa1);
    EXPECT_EQ (e.boom.a1, ba1);
    EXPECT_EQ (e.snare.b0, snareB0);
    // The same configuration with new draws gives different clatter coefficients.
    EXPECT_NE (std::vector<double> (e.hoop.a1, e.hoop.a1 + NCL), ca1);
}

// configure silences the ringing and empties the force ring. It leaves queued events and shellKick
// alone and resets glideF to 1.
TEST (Configure, SilencesTheDrumButKeepsWhatIsQueued)
{
    RumbardEngine e (48000);
    e.trigger ("flam", 1, 0.5);
    render (e, 200);
    // Set by hand, so the test can show that configure does not clear it.
    e.shellKick = 0.5;
    ASSERT_EQ (e.events.size() >= 1, true);
    const auto pending = e.events.size();
    e.configure ({ "war", "goat", "oak", "felt", 30 });
    EXPECT_EQ (e.events.size(), pending);
    EXPECT_EQ (pendingForce (e), 0);
    for (double v : e.head.y1)
        EXPECT_EQ (v, 0);
    EXPECT_EQ (e.boom.y1, 0);
    EXPECT_EQ (e.shellKick, 0.5);
    EXPECT_EQ (e.glideF, 1);

    const int hits = e.hits;
    // 200 + 1344 samples take the clock past the flam's main stroke, which was due at sample 1344.
    // That stroke plays once on the new drum and uses up shellKick.
    render (e, 1344);
    EXPECT_EQ (e.hits, hits + 1); // the flam's main stroke still plays on the new drum
    EXPECT_EQ (e.shellKick, 0);
}
