// Membrane tuning: head modes, the upper band, strike-position gains and resonator coefficients.

#include "Bessel.h"
#include "Resonator.h"
#include "RumbardEngine.h"
#include "Usable.h"
#include "Xorshift.h"

#include <cmath>

void RumbardEngine::retune()
{
    // Tension and bend add in semitones, limited to ±120; damp plus press is the pressing, capped
    // at 1.
    const double size = usable::size (cfg.size);
    const double semis = usable::semitones (usable::finiteOr (params.tension, 0) + usable::finiteOr (params.bend, 0));
    const double pressing =
        std::fmin (1.0, usable::finiteOr (params.damp, PARAM_DEFAULTS.damp) + usable::finiteOr (params.press, 0));

    const double tune = std::pow (2.0, semis / 12);
    // The fundamental falls with size: a 12-inch head at zero semitones gives 200 Hz, 24 inches
    // 100 Hz.
    f01 = 2400 / size * tune;
    if (cfg.skin == "hair")
        f01 = f01 * 0.9;

    // Ring time grows with size and falls with pressing; at full pressing it is 15% of the free
    // value.
    const double Tbase = (0.5 + 2.2 * std::pow (size / 36, 0.8)) * skin->T * (1 - 0.85 * pressing);

    double fTop = 0;
    for (int i = 0; i < N; ++i)
    {
        const auto& mode = MEMBRANE[i];
        // ratio is the mode's Bessel zero over the first zero; load for m 0, n 1 is exactly 0.88,
        // so dividing by 0.88 puts that mode at ratio·f01 and lowers the others slightly. Higher
        // modes ring shorter by ratio^skin->hi.
        const double ratio = mode.j / 2.4048;
        const double load = 1 - 0.12 / (1 + mode.m + 2 * (mode.n - 1));
        mF[i] = f01 * ratio * load / 0.88;
        mT[i] = Tbase / std::pow (ratio, skin->hi);
        mM[i] = (std::int32_t) mode.m;
        // Weight by m: 1 for m 0, otherwise 0.55 or 0.3 times √ratio capped at 1.5.
        mRad[i] = mode.m == 0 ? 1.0 : (mode.m == 1 ? 0.55 : 0.3) * std::fmin (1.5, std::sqrt (ratio));
        if (mF[i] > fTop)
            fTop = mF[i];
    }

    // The band runs from just above the highest head mode (at least 300 Hz) up to 9.5 kHz or 0.45
    // of the rate, whichever is lower.
    const double flo = std::fmax (1.04 * fTop, 300.0);
    const double fhi = std::fmin (9500.0, 0.45 * sr);

    // The band's spread has its own generator, restarted from the size, so that a retune places
    // the same modes whatever the drum has played.
    std::uint32_t bandSeed = (std::uint32_t) usable::roundHalfUp<std::int32_t> (size * 7) ^ 0x2468aceu;
    const double Th = 0.16 * skin->T * (1 - 0.8 * pressing);

    for (int h = 0; h < NHF; ++h)
    {
        // u steps by 1/56 with a random offset under one step, and the 1.8 power crowds the band
        // towards flo.
        const double u = (h + xorshiftDraw (bandSeed)) / 56;
        const double fh = flo + (fhi - flo) * std::pow (u, 1.8);
        hF[h] = fh;
        // Higher band modes ring shorter, never under 6 ms; each gets a random sign and a level
        // falling as (flo/fh)^0.25.
        hT[h] = std::fmax (0.006, Th * std::pow (flo / fh, 0.7));
        const double r2 = xorshiftDraw (bandSeed);
        const double r3 = xorshiftDraw (bandSeed);
        const double s = r2 < 0.5 ? -1.0 : 1.0;
        hBase[h] = s * (0.5 + r3) * std::pow (flo / fh, 0.25);
    }

    for (int i = 0; i < N && i < NMODES; ++i)
    {
        // The far head rings 0.55 as long; ring times under 10 ms are raised to 10 ms.
        headRadius[i] = ringRadius (std::fmax (0.01, mT[i]), sr);
        farRadius[i] = ringRadius (std::fmax (0.01, 0.55 * mT[i]), sr);
    }
    for (int h = 0; h < NHF; ++h)
        bandRadius[h] = ringRadius (hT[h], sr);

    // updateCoefs(1) sets the unglided coefficients; setPos must follow because mRad and hBase
    // have just changed.
    updateCoefs (1);
    setPos (params.pos);
}

void RumbardEngine::setPos (double pos)
{
    const double* peaks = modePeaks();

    if (std::isnan (pos))
        pos = PARAM_DEFAULTS.pos;
    // NaN plays as the default position; any position is held to [0, 0.97].
    const double p = std::fmax (0.0, std::fmin (pos, 0.97));

    for (int i = 0; i < N; ++i)
    {
        const auto& mode = MEMBRANE[i];
        // The mode's shape at radius p, divided by its peak and weighted by mRad; at p 0 only m 0
        // modes sound, since J_m(0) is 0 for m > 0.
        mGain[i] = besselJ ((int) mode.m, mode.j * p) / peaks[i] * mRad[i];
    }
    for (int h = 0; h < NHF; ++h)
        hG[h] = hBase[h] * (0.35 + 0.9 * p);

    curPos = p;
}

void RumbardEngine::updateCoefs (double gf)
{
    const double limit = 0.45 * sr;

    for (int i = 0; i < N; ++i)
    {
        const double f = mF[i] * gf;
        // A frequency the glide factor makes non-positive, NaN or above 0.45 of the rate gets zero
        // coefficients, silencing that head mode.
        if (! (f > 0) || f > limit)
        {
            head.a1[i] = head.a2[i] = head.b[i] = 0;
            continue;
        }
        const auto near = resonatorCoefsForRadius (f, headRadius[i], sr);
        head.a1[i] = near.a1;
        head.a2[i] = near.a2;
        head.b[i] = near.b;

        // The far head sits 2.5% higher, held at the limit.
        const auto far = resonatorCoefsForRadius (std::fmin (1.025 * f, limit), farRadius[i], sr);
        farHead.a1[i] = far.a1;
        farHead.a2[i] = far.a2;
        farHead.b[i] = far.b;
    }

    for (int h = 0; h < NHF; ++h)
    {
        const double fh = hF[h] * gf;
        if (! (fh > 0) || fh > limit)
        {
            band.a1[h] = band.a2[h] = band.b[h] = 0;
            continue;
        }
        const auto upper = resonatorCoefsForRadius (fh, bandRadius[h], sr);
        band.a1[h] = upper.a1;
        band.a2[h] = upper.a2;
        band.b[h] = upper.b;
    }
}
