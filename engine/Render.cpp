// The per-sample renderer: events, roll, glide, every resonator of the drum, the mix and the
// output stage.

#include "RumbardEngine.h"
#include "Usable.h"

#include <cmath>

namespace
{
// Values taken once per call and held for all of its samples.
struct CallGains
{
    double gH, gB, gS, gN, gNz, air, limRel, choke, snare, crack, rollRate, pos, glideDecay, invSr;
    bool two;
};

// The resonator banks. Each step runs over contiguous arrays with independent elements so the
// compiler can vectorise it; the sums are formed afterwards, element by element in mode order,
// so the result does not depend on the vector width.
struct Banks
{
    static void head (int n, double dm, double F, const double* a1, const double* a2, const double* b,
                      const double* gain, double* y1s, double* y2s, double* men, double* out)
    {
        for (int i = 0; i < n; ++i)
        {
            const double y1 = y1s[i] * dm;
            const double y2 = y2s[i] * dm;
            const double y = a1[i] * y1 - a2[i] * y2 + b[i] * gain[i] * F;
            y2s[i] = y1;
            y1s[i] = y;
            out[i] = y;
            const double mag = std::fabs (y);
            men[i] = mag > men[i] ? mag : men[i] * 0.9997;
        }
    }

    static void farHead (int n, double dm, const double* drive, const double* a1, const double* a2,
                         const double* b, double* z1s, double* z2s, double* out)
    {
        for (int i = 0; i < n; ++i)
        {
            const double z1 = z1s[i] * dm;
            const double z2 = z2s[i] * dm;
            const double z = a1[i] * z1 - a2[i] * z2 + b[i] * drive[i] * 0.008;
            z2s[i] = z1;
            z1s[i] = z;
            out[i] = z;
        }
    }

    static void band (double dm, double F, const double* a1, const double* a2, const double* b,
                      const double* gain, double* q1s, double* q2s, double* out)
    {
        for (int h = 0; h < NHF; ++h)
        {
            const double q1 = q1s[h] * dm;
            const double q2 = q2s[h] * dm;
            const double q = a1[h] * q1 - a2[h] * q2 + b[h] * gain[h] * F;
            q2s[h] = q1;
            q1s[h] = q;
            out[h] = q;
        }
    }

    template <int count>
    static double sum (const double* v)
    {
        double s = 0;
        for (int i = 0; i < count; ++i)
            s = s + v[i];
        return s;
    }
};
} // namespace

void RumbardEngine::process (float* outL, float* outR, int n)
{
    if (n <= 0)
        return;

    CallGains k;
    {
        using usable::level;
        const double calib = level (params.calib, PARAM_DEFAULTS.calib);
        const double master = level (params.master, PARAM_DEFAULTS.master);
        const double headLevel = level (params.headLevel, PARAM_DEFAULTS.headLevel);
        const double OUT = 0.03 * calib * master;
        k.gH = headLevel * OUT;
        k.gB = level (params.boomLevel, PARAM_DEFAULTS.boomLevel) * 1.2 * OUT * boomAmt;
        k.gS = level (params.shellLevel, PARAM_DEFAULTS.shellLevel) * 0.5 * OUT;
        k.gN = level (params.snareLevel, PARAM_DEFAULTS.snareLevel) * 40 * OUT;
        k.gNz = headLevel * 0.5 * OUT;
        k.air = level (params.air, PARAM_DEFAULTS.air) * 1.5;
        k.limRel = std::exp (-1 / (0.08 * sr));
        const double choke = usable::within (params.choke, 0, 250, 0);
        k.choke = choke > 0 ? 1 - 0.004 * choke : 1;
        k.snare = level (params.snare, PARAM_DEFAULTS.snare);
        k.crack = level (params.crack, PARAM_DEFAULTS.crack);
        k.rollRate = std::isfinite (params.rollRate) && params.rollRate > 0 ? params.rollRate : PARAM_DEFAULTS.rollRate;
        k.pos = std::isnan (params.pos) ? PARAM_DEFAULTS.pos : params.pos;
        k.glideDecay = std::exp (-32 / (0.22 * sr));
        k.invSr = 1 / sr;
        k.two = body->heads == 2;
    }
    double env = limEnv;

    double y[NMODES], z[NMODES], farDrive[NMODES], q[NHF];

    for (int i = 0; i < n; ++i)
    {
        // 1. Due events, latest queued first.
        if (! events.empty())
        {
            for (int e = (int) events.size() - 1; e >= 0; --e)
            {
                if (events[(size_t) e].at > clock)
                    continue;
                const ScheduledEvent due = events[(size_t) e];
                events.erase (events.begin() + e);
                if (due.type == EventType::clat)
                    cx[due.k & (NCL - 1)] += due.amp;
                else if (due.type == EventType::strike)
                    strike (due.vel, due.pos, due.kind);
            }
        }

        // 2. Roll.
        if (roll != 0 && clock >= rollNext)
        {
            rollSide = -rollSide;
            const double r1 = rand();
            const double r2 = rand();
            strike (rollVel * (0.72 + 0.28 * r1) * (rollSide > 0 ? 1 : 0.9),
                    std::fmax (0.0, std::fmin (0.9, k.pos + (r2 - 0.5) * 0.12 + rollSide * 0.04)),
                    StrikeKind::head);
            const double r3 = rand();
            rollNext = usable::addClock (clock, usable::roundHalfUp<std::int64_t> (sr / k.rollRate * (0.9 + 0.2 * r3)));
        }

        // 3. Glide settles every 32 samples.
        blockCount = (std::int32_t) ((std::uint32_t) blockCount + 1u);
        if ((blockCount & 31) == 0)
        {
            glideAmt = glideAmt * k.glideDecay;
            const double gf = 1 + glideAmt;
            if (std::fabs (gf - glideF) > 0.0005)
            {
                glideF = gf;
                updateCoefs (gf);
            }
        }

        // 4. Force.
        fRead = (fRead + 1) & (FORCE_RING - 1);
        const double F = fPulse[fRead];
        fPulse[fRead] = 0;

        // 5. Damping.
        double dm = 1;
        if (mute != 0)
        {
            if (muteDelay > 0)
                --muteDelay;
            else
                dm = 0.9988;
        }
        dm = dm * k.choke;

        // 6. Head modes and the far head.
        Banks::head (N, dm, F, ma1.data(), ma2.data(), mb.data(), mGain.data(), my1.data(), my2.data(), men.data(), y);
        double hs = 0, rs = 0, drive0 = 0;
        for (int m = 0; m < N; ++m)
        {
            hs = hs + y[m];
            if (mM[(size_t) m] == 0)
                drive0 = drive0 + y[m];
        }
        if (k.two)
        {
            for (int m = 0; m < N; ++m)
                farDrive[m] = (mM[(size_t) m] == 0 ? 0.45 : 0.06) * y[m];
            Banks::farHead (N, dm, farDrive, ra1.data(), ra2.data(), rb.data(), ry1.data(), ry2.data(), z);
            for (int m = 0; m < N; ++m)
                rs = rs + z[m];
        }

        // 7. Upper band.
        Banks::band (dm, F, ha1, ha2, hb, hG, hy1, hy2, q);
        const double hf = Banks::sum<NHF> (q);
        hs = hs + hf * (0.25 + 1.1 * k.crack) * 2.2;

        // 8. Clatter.
        double cl = 0;
        for (int c = 0; c < NCL; ++c)
        {
            const double v = ca1[c] * cy1[c] - ca2[c] * cy2[c] + cb[c] * cx[c];
            cx[c] = 0;
            cy2[c] = cy1[c];
            cy1[c] = v;
            cl = cl + v;
        }

        // 9. Boom.
        const double by = ba1 * by1 * dm - ba2 * by2 * dm + bbb * (drive0 * 0.012 + F * 0.05);
        by2 = by1 * dm;
        by1 = by;

        // 10. Shell.
        const double sx = shellKick;
        shellKick = 0;
        double ss = 0;
        for (int s = 0; s < NSHELL; ++s)
        {
            const double v = sa1[s] * sy1[s] - sa2[s] * sy2[s] + sb[s] * sx;
            sy2[s] = sy1[s];
            sy1[s] = v;
            ss = ss + v;
        }

        // 11. Click.
        double ck = 0;
        if (clickEnv > 1e-5)
        {
            ck = (2 * rand() - 1) * clickEnv;
            clickEnv = clickEnv * 0.985;
            clickLp = clickLp + 0.5 * (ck - clickLp);
            const double hp = 0.96 * (clickHp + clickLp - clickX);
            clickX = clickLp;
            clickHp = hp;
            ck = hp;
        }

        // 12. Hand noise.
        double ns = 0;
        if (nbOn > 0)
        {
            --nbOn;
            for (int b = 0; b < NBANDS; ++b)
            {
                const double tb = nbT[b];
                if (tb > 0.25)
                    continue;
                double e0;
                if (tb < nbPt[b])
                    e0 = nbPk[b] * tb / nbRise[b];
                else
                    e0 = nbPk[b] * (std::exp (-(tb - nbPt[b]) / std::fmax (0.0003, nbD[b]))
                                    + nbTail[b] * std::exp (-(tb - nbPt[b]) / 0.05));
                e0 = std::fmin (e0, nbPk[b]);
                nbT[b] = tb + k.invSr;

                const double w2 = 2 * rand() - 1;
                const double* c = nbC + 5 * b;
                double* st = nbS + 4 * b;
                const double yb = c[0] * w2 + c[2] * st[1] - c[3] * st[2] - c[4] * st[3];
                st[1] = st[0];
                st[0] = w2;
                st[3] = st[2];
                st[2] = yb;
                ns = ns + yb * nbG[b] * e0;
            }
        }

        // 13. Snare.
        double sn = 0;
        if (k.snare > 0)
        {
            const double src = k.two ? rs * 0.0075 : hs * 0.012;
            snEnv = snEnv + (std::fabs (src) - snEnv) * 0.004;
            const double over = snEnv - 0.015;
            if (over > 0)
            {
                const double r1 = rand();
                const double r2 = rand();
                const double x0 = (2 * r1 - 1) * over * k.snare * (r2 < 0.35 ? 2.2 : 0.6);
                sn = snC[0] * x0 + snC[1] * snS[1] - snC[2] * snS[2] - snC[3] * snS[3];
                snS[1] = snS[0];
                snS[0] = x0;
            }
            else
            {
                sn = -snC[2] * snS[2] - snC[3] * snS[3] + snC[1] * snS[1];
                if (std::fabs (sn) < 1e-20)
                    sn = 0;
                snS[1] = snS[0];
                snS[0] = 0;
            }
            snS[3] = snS[2];
            snS[2] = sn;
        }

        // 14-15. Mix and width.
        const double mono = k.gH * (hs + rs * 0.25) + k.gB * by + k.gS * (ss + ck * 0.6 + cl * 4.5) + k.gN * sn + k.gNz * ns;
        double oL = mono + k.gS * ck * 0.15;
        double oR = mono - k.gS * ck * 0.15;

        // 16. Air lift.
        const double dfL = oL - prevL;
        prevL = oL;
        oL = oL + k.air * dfL;
        const double dfR = oR - prevR;
        prevR = oR;
        oR = oR + k.air * dfR;

        // 17. DC blocker.
        dcL = oL - dcxL + 0.9995 * dcL;
        dcxL = oL;
        oL = dcL;
        dcR = oR - dcxR + 0.9995 * dcR;
        dcxR = oR;
        oR = dcR;

        // 18. Peak limiter: instant attack, 80 ms release.
        const double pk = std::fmax (std::fabs (oL), std::fabs (oR));
        env = pk > env ? pk : env * k.limRel;
        if (env > 0.89)
        {
            const double lg = 0.89 / env;
            oL = oL * lg;
            oR = oR * lg;
        }

        // 19. Soft clip.
        oL = oL / (1 + 0.12 * std::fabs (oL));
        oR = oR / (1 + 0.12 * std::fabs (oR));
        if (outL != nullptr)
            outL[i] = (float) oL;
        if (outR != nullptr)
            outR[i] = (float) oR;

        ++clock;
    }

    limEnv = env;
}
