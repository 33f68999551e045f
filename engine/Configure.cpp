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

    for (auto* v : { &mF, &mT, &mRad, &ma1, &ma2, &mb, &my1, &my2, &men, &mGain, &ry1, &ry2, &ra1, &ra2, &rb })
        v->assign ((size_t) N, 0.0);
    mM.assign ((size_t) N, 0);

    for (auto* a : { hF, hT, hBase, hG, ha1, ha2, hb, hy1, hy2 })
        std::fill (a, a + NHF, 0.0);
    for (auto* a : { ca1, ca2, cb, cy1, cy2, cx })
        std::fill (a, a + NCL, 0.0);

    // Hoop and tacks: each resonator detuned by ±10 % and its ring time scaled by 0.7 to 1.3.
    const double clT = cfg.body == "war" ? 0.03 : 0.06;
    for (int m = 0; m < NCL; ++m)
    {
        const double r1 = rand();
        const double r2 = rand();
        const double f = std::fmin (CLATTER_FREQS[m] * (0.9 + 0.2 * r1), 0.45 * sr);
        const auto c = resonatorCoefs (f, (0.7 + 0.6 * r2) * clT, sr);
        ca1[m] = c.a1;
        ca2[m] = c.a2;
        cb[m] = c.b;
    }

    retune();

    const double size = usable::size (cfg.size);
    for (auto* a : { sa1, sa2, sb, sy1, sy2 })
        std::fill (a, a + NSHELL, 0.0);
    const double scale = std::pow (36 / size, 0.5);
    for (int m = 0; m < NSHELL; ++m)
    {
        const double f = std::fmin (body->shell[m] * scale, 0.45 * sr);
        const auto s = resonatorCoefs (f, body->shellT / (1 + 0.3 * m), sr);
        sa1[m] = s.a1;
        sa2[m] = s.a2;
        sb[m] = s.b / (1 + 0.5 * m);
    }

    // The air inside the body, tuned from the head's fundamental as it stands now.
    const double fAir = f01 * (0.55 + 0.25 * (1 - body->depth));
    const double TAir = 0.6 + 1.6 * body->depth * skin->T;
    const auto boom = resonatorCoefs (fAir, TAir, sr);
    ba1 = boom.a1;
    ba2 = boom.a2;
    bbb = boom.b;
    by1 = by2 = 0;
    boomAmt = body->boom;

    std::fill (fPulse, fPulse + FORCE_RING, 0.0);
    fRead = 0;

    clickEnv = clickLp = clickHp = clickX = 0;

    std::fill (nbS, nbS + 4 * NBANDS, 0.0);
    std::fill (nbT, nbT + NBANDS, 1.0);
    for (auto* a : { nbPk, nbPt, nbRise, nbD, nbTail })
        std::fill (a, a + NBANDS, 0.0);
    nbOn = 0;
    for (int b = 0; b < NBANDS; ++b)
    {
        const double F = HAND_NB[b][0];
        const double fc = std::fmin (F, 0.42 * sr);
        const auto bp = bandPassCoefs (2 * M_PI * fc / sr, HAND_NB[b][1]);
        nbC[5 * b + 0] = bp.b0;
        nbC[5 * b + 1] = 0;
        nbC[5 * b + 2] = bp.b2;
        nbC[5 * b + 3] = bp.a1;
        nbC[5 * b + 4] = bp.a2;
        nbG[b] = F > 0.45 * sr ? 0.0 : HAND_NBK[b] * std::sqrt (sr / 48000);
    }

    // Snare on the far head: a band-pass at 3200 Hz, Q 0.7 (kept below Nyquist at very low rates).
    const double snareW0 = 3200 <= 0.42 * sr ? 20106.192982974677 / sr : 2 * M_PI * 0.42;
    const auto sn = bandPassCoefs (snareW0, 1.4);
    snC[0] = sn.b0;
    snC[1] = sn.b2;
    snC[2] = sn.a1;
    snC[3] = sn.a2;
    std::fill (snS, snS + 4, 0.0);

    glideAmt = 0;
    glideF = 1;
    blockCount = 0;
    mute = 0;
    muteDelay = 0;
    prevL = prevR = dcL = dcR = dcxL = dcxR = 0;

    ++version;
}
