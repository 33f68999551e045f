// The per-sample renderer: events, roll, glide, every resonator of the drum, the mix and the
// output stage.
//
// Samples are rendered in runs. A run starts at a sample where an event may fall due, a roll
// stroke may come or the glide may move the tuning, and lasts until the next such sample (at most
// maxRun samples), so within a run the coefficients and gains stand still and only the force and
// the damping change from sample to sample. That lets each resonator bank step through the whole
// run on its own, and lets the mode sums of the run's samples be formed side by side instead of
// one long chain after another. Every value is still computed exactly as the one-sample-at-a-time
// description of the drum says, each sum in mode order.

#include "FlushDenormals.h"
#include "HandDecay.h"
#include "PerArch.h"
#include "ResonatorBank.h"
#include "RumbardEngine.h"
#include "Usable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int maxRun = 32;

// Values taken once per call and held for all of its samples.
struct CallGains
{
    double gH, gB, gS, gN, gNz, air, limRel, choke, snare, crack, rollRate, pos, glideDecay, invSr;
    bool two;
};

// What the banks hand on to the per-sample stage, for each sample of a run.
struct RunSums
{
    double F[maxRun], dm[maxRun];
    double hs[maxRun], drive0[maxRun], rs[maxRun], hf[maxRun], cl[maxRun], ss[maxRun];
};

// sums[j] = ((0 + v[j][0]) + v[j][1]) + ... for each sample of the run: one chain per sample in
// mode order. Four samples' chains run in the lanes of one vector: each 4 × 4 tile of v (four
// samples by four modes) is turned so that a vector holds one mode at four samples, and added to
// the samples' sums mode by mode. Four such blocks of samples go side by side, so that the adds
// of one chain wait on no other.
template <int count>
inline void sumModes (int len, const double (*__restrict v)[count], double* __restrict sums)
{
    static_assert (count % 4 == 0, "whole tiles of four modes");
    using bank::load;
    using bank::v4;
    auto addTile = [] (v4& s, const double* r0, const double* r1, const double* r2, const double* r3) {
        const v4 a = load (r0), b = load (r1), c = load (r2), d = load (r3);
        const v4 ab0 = __builtin_shufflevector (a, b, 0, 4, 2, 6); // a0 b0 a2 b2
        const v4 ab1 = __builtin_shufflevector (a, b, 1, 5, 3, 7); // a1 b1 a3 b3
        const v4 cd0 = __builtin_shufflevector (c, d, 0, 4, 2, 6);
        const v4 cd1 = __builtin_shufflevector (c, d, 1, 5, 3, 7);
        s = s + __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5); // mode 0 of the four samples
        s = s + __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5); // mode 1
        s = s + __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7); // mode 2
        s = s + __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7); // mode 3
    };
    int j = 0;
    for (; j + 16 <= len; j += 16)
    {
        v4 s0 {}, s1 {}, s2 {}, s3 {};
        for (int m = 0; m < count; m += 4)
        {
            addTile (s0, v[j] + m, v[j + 1] + m, v[j + 2] + m, v[j + 3] + m);
            addTile (s1, v[j + 4] + m, v[j + 5] + m, v[j + 6] + m, v[j + 7] + m);
            addTile (s2, v[j + 8] + m, v[j + 9] + m, v[j + 10] + m, v[j + 11] + m);
            addTile (s3, v[j + 12] + m, v[j + 13] + m, v[j + 14] + m, v[j + 15] + m);
        }
        bank::store (sums + j, s0);
        bank::store (sums + j + 4, s1);
        bank::store (sums + j + 8, s2);
        bank::store (sums + j + 12, s3);
    }
    for (; j + 4 <= len; j += 4)
    {
        v4 s0 {};
        for (int m = 0; m < count; m += 4)
            addTile (s0, v[j] + m, v[j + 1] + m, v[j + 2] + m, v[j + 3] + m);
        bank::store (sums + j, s0);
    }
    for (; j < len; ++j)
    {
        double s = 0;
        for (int m = 0; m < count; ++m)
            s = s + v[j][m];
        sums[j] = s;
    }
}
} // namespace

RUMBARD_PER_ARCH
void RumbardEngine::process (float* outL, float* outR, int n)
{
    if (n <= 0)
        return;

    // Whatever mode the calling thread is in, the render runs at one speed.
    const FlushDenormals flush;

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

    // Bands set as a stroke sets them, which the hand noise's memo serves. A stroke during the
    // call sets them so again; a band set otherwise has its decay computed afresh.
    bool memoServes[NBANDS];
    for (int b = 0; b < NBANDS; ++b)
        memoServes[b] = HandDecayMemo::serves (b, nbPt[b], nbD[b], nbTail[b]);

    // The far head's drive share, and the axisymmetric modes (order 0), which also drive the boom.
    double farShare[NMODES];
    int axis[NMODES], axisCount = 0;
    for (int m = 0; m < NMODES; ++m)
    {
        farShare[m] = mM[(size_t) m] == 0 ? 0.45 : 0.06;
        if (mM[(size_t) m] == 0)
            axis[axisCount++] = m;
    }

    alignas (64) double y[maxRun][NMODES], z[maxRun][NMODES], q[maxRun][NHF], clatterOut[maxRun][NCL], shellOut[maxRun][NSHELL];
    alignas (64) double headBg[NMODES], bandBg[NHF];
    RunSums run;
    double undamped[maxRun];
    std::fill (undamped, undamped + maxRun, 1.0);

    for (int i = 0; i < n;)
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

        // The run ends before the next sample at which steps 1 to 3 could act.
        std::int64_t len = std::min (n - i, maxRun);
        for (const auto& e : events)
            len = std::min (len, e.at - clock);
        if (roll != 0)
            len = std::min (len, rollNext - clock);
        const auto nextCount = (std::uint32_t) blockCount + 1u;
        len = std::min<std::int64_t> (len, 32 - (std::int64_t) (nextCount & 31u));
        const int L = (int) std::max<std::int64_t> (len, 1);

        // 3. Glide settles every 32 samples (only at the first sample of a run).
        blockCount = (std::int32_t) nextCount;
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
        blockCount = (std::int32_t) ((std::uint32_t) blockCount + (std::uint32_t) (L - 1));

        // 4-5. Force and damping for each sample of the run.
        for (int j = 0; j < L; ++j)
        {
            fRead = (fRead + 1) & (FORCE_RING - 1);
            run.F[j] = fPulse[fRead];
            fPulse[fRead] = 0;

            double dm = 1;
            if (mute != 0)
            {
                if (muteDelay > 0)
                    --muteDelay;
                else
                    dm = 0.9988;
            }
            run.dm[j] = dm * k.choke;
        }

        // 6-8, 10. Head modes, far head, upper band, clatter and shell through the run, then their
        // sums.
        for (int m = 0; m < NMODES; ++m)
            headBg[m] = mb[(size_t) m] * mGain[(size_t) m];
        for (int h = 0; h < NHF; ++h)
            bandBg[h] = hb[h] * hG[h];

        // Each bank's drive for lane group g at sample j: the force through the strike gains, the
        // near head through the far head's share, or (clatter and shell, which ring freely) a
        // knock or kick at the run's first sample. The small banks step beside the head modes,
        // the far head beside the upper band.
        static_assert (NMODES % 4 == 0 && NHF % 4 == 0, "banks run four modes a vector");
        static_assert (NCL % 4 == 0 && NSHELL == 4, "clatter and shell run four resonators a vector");
        using bank::load;
        auto kick = [] (const double* b, const double* x) {
            return [b, x] (int g, int j) { return load (b + 4 * g) * (j == 0 ? load (x + 4 * g) : bank::v4 {}); };
        };
        const double shellDrive[NSHELL] = { shellKick, shellKick, shellKick, shellKick };
        {
            auto head = bank::part<NMODES / 4> (run.dm, ma1.data(), ma2.data(), my1.data(), my2.data(), y[0], NMODES,
                                                [&] (int g, int j) { return load (headBg + 4 * g) * run.F[j]; });
            head.envp = men.data();
            auto clatter = bank::part<NCL / 4> (undamped, ca1, ca2, cy1, cy2, clatterOut[0], NCL, kick (cb, cx));
            auto shell = bank::part<1> (undamped, sa1, sa2, sy1, sy2, shellOut[0], NSHELL, kick (sb, shellDrive));
            bank::stepTogether (L, head, clatter, shell);
        }
        std::fill (cx, cx + NCL, 0.0);
        shellKick = 0;
        {
            auto band = bank::part<NHF / 4> (run.dm, ha1, ha2, hy1, hy2, q[0], NHF,
                                             [&] (int g, int j) { return load (bandBg + 4 * g) * run.F[j]; });
            if (k.two)
            {
                auto far = bank::part<NMODES / 4> (run.dm, ra1.data(), ra2.data(), ry1.data(), ry2.data(), z[0], NMODES,
                                                   [&] (int g, int j) { return load (rb.data() + 4 * g) * (load (farShare + 4 * g) * load (y[j] + 4 * g)) * 0.008; });
                bank::stepTogether (L, far, band);
            }
            else
                bank::stepTogether (L, band);
        }

        sumModes<NMODES> (L, y, run.hs);
        for (int j = 0; j < L; ++j)
        {
            double d0 = 0;
            for (int a = 0; a < axisCount; ++a)
                d0 = d0 + y[j][axis[a]];
            run.drive0[j] = d0;
        }
        if (k.two)
            sumModes<NMODES> (L, z, run.rs);
        else
            std::fill (run.rs, run.rs + L, 0.0);
        sumModes<NHF> (L, q, run.hf);
        sumModes<NCL> (L, clatterOut, run.cl);
        sumModes<NSHELL> (L, shellOut, run.ss);

        // 8-20. The rest of each sample, in order.
        for (int j = 0; j < L; ++j, ++i)
        {
            const double F = run.F[j];
            const double dm = run.dm[j];
            const double rs = run.rs[j];
            const double hs = run.hs[j] + run.hf[j] * (0.25 + 1.1 * k.crack) * 2.2;

            const double cl = run.cl[j];
            const double ss = run.ss[j];

            // 9. Boom.
            const double by = ba1 * by1 * dm - ba2 * by2 * dm + bbb * (run.drive0[j] * 0.012 + F * 0.05);
            by2 = by1 * dm;
            by1 = by;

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
                // The memo's row for this sample of the stroke's noise (0 at its first sample).
                const HandDecayMemo::Row* memo = nullptr;
                const std::int64_t since = (std::int64_t) handLength - 1 - nbOn;
                for (int b = 0; b < NBANDS; ++b)
                {
                    const double tb = nbT[b];
                    if (tb > 0.25)
                        continue;
                    double e0;
                    if (tb < nbPt[b])
                        e0 = nbPk[b] * tb / nbRise[b];
                    else
                    {
                        if (memo == nullptr)
                            memo = handMemo.at (since, tb);
                        if (memo != nullptr && memo->t == tb && memoServes[b])
                            e0 = nbPk[b] * memo->decay[b];
                        else
                            e0 = nbPk[b] * handDecay (tb, nbPt[b], nbD[b], nbTail[b]);
                    }
                    e0 = std::min (e0, nbPk[b]);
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
            const double pk = std::max (std::fabs (oL), std::fabs (oR));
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

            // 20.
            ++clock;
        }
    }

    limEnv = env;
}
