// Builds the drum from a configuration: rows, resonators and filters, then silence.

#include "Resonator.h"
#include "RumbardEngine.h"
#include "Usable.h"

#include <algorithm>
#include <cmath>

void RumbardEngine::configure (const EngineConfig& config)
{
    cfg = config;
    body = findBody (cfg.body);
    skin = findSkin (cfg.skin);
    beater = findBeater (cfg.beater);

    for (auto* v : { &mF, &mT, &mRad, &men, &mGain })
        v->assign ((size_t) N, 0.0);
    mM.assign ((size_t) N, 0);
    head.clear();
    farHead.clear();

    for (auto* a : { hF, hT, hBase, hG })
        std::fill (a, a + NHF, 0.0);
    band.clear();
    hoop.clear();
    std::fill (hoopKnock, hoopKnock + NCL, 0.0);

    // Hoop and tacks: each resonator detuned by ±10 % and its ring time scaled by 0.7 to 1.3.
    const double clT = cfg.body == "war" ? 0.03 : 0.06;
    for (int m = 0; m < NCL; ++m)
    {
        const double r1 = rand();
        const double r2 = rand();
        const double f = std::fmin (CLATTER_FREQS[m] * (0.9 + 0.2 * r1), 0.45 * sr);
        const auto c = resonatorCoefs (f, (0.7 + 0.6 * r2) * clT, sr);
        hoop.a1[m] = c.a1;
        hoop.a2[m] = c.a2;
        hoop.b[m] = c.b;
    }

    retune();

    const double size = usable::size (cfg.size);
    shell.clear();
    const double scale = std::pow (36 / size, 0.5);
    for (int m = 0; m < NSHELL; ++m)
    {
        const double f = std::fmin (body->shell[m] * scale, 0.45 * sr);
        const auto s = resonatorCoefs (f, body->shellT / (1 + 0.3 * m), sr);
        shell.a1[m] = s.a1;
        shell.a2[m] = s.a2;
        shell.b[m] = s.b / (1 + 0.5 * m);
    }

    // The air inside the body, tuned from the head's fundamental as it stands now.
    const double fAir = f01 * (0.55 + 0.25 * (1 - body->depth));
    const double TAir = 0.6 + 1.6 * body->depth * skin->T;
    const auto air = resonatorCoefs (fAir, TAir, sr);
    boom = Boom {};
    boom.a1 = air.a1;
    boom.a2 = air.a2;
    boom.b = air.b;
    boom.level = body->boom;

    std::fill (fPulse, fPulse + FORCE_RING, 0.0);
    fRead = 0;

    click = BeaterClick {};

    hand.samplesLeft = 0;
    for (int b = 0; b < NBANDS; ++b)
    {
        auto& band = hand.bands[b];
        band = HandNoise::Band {};
        const double F = HAND_NB[b][0];
        const double fc = std::fmin (F, 0.42 * sr);
        const auto bp = bandPassCoefs (2 * M_PI * fc / sr, HAND_NB[b][1]);
        band.b0 = bp.b0;
        band.b2 = bp.b2;
        band.a1 = bp.a1;
        band.a2 = bp.a2;
        band.gain = F > 0.45 * sr ? 0.0 : HAND_NBK[b] * std::sqrt (sr / 48000);
    }

    // Snare on the far head: a band-pass at 3200 Hz, Q 0.7 (kept below Nyquist at very low rates).
    const double snareW0 = 3200 <= 0.42 * sr ? 20106.192982974677 / sr : 2 * M_PI * 0.42;
    const auto sn = bandPassCoefs (snareW0, 1.4);
    const double snareEnv = snare.env;
    snare = Snare {};
    snare.b0 = sn.b0;
    snare.b2 = sn.b2;
    snare.a1 = sn.a1;
    snare.a2 = sn.a2;
    snare.env = snareEnv;

    glideAmt = 0;
    glideF = 1;
    blockCount = 0;
    mute = 0;
    muteDelay = 0;
    const double limiterEnv = output.limiterEnv;
    output = OutputStage {};
    output.limiterEnv = limiterEnv;

    ++version;
}
