// The renderer: events, roll and glide, the resonator banks, each sample's own stages and the
// mix, then the output stage.
//
// Samples are rendered in runs. A run starts at a sample where an event may fall due, a roll
// stroke may come or the glide may move the tuning, and lasts until the next such sample (at most
// maxRun samples), so within a run the coefficients and gains stand still and only the force and
// the damping change from sample to sample. That lets each resonator bank step through the whole
// run on its own, and lets the mode sums of the run's samples be formed side by side instead of
// one long chain after another. The page's script engine must give the same bits, so every value
// is computed as it would be one sample at a time, each sum in mode order.

#include "FlushDenormals.h"
#include "ModeSums.h"
#include "PerArch.h"
#include "RumbardEngine.h"
#include "Usable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int maxRun = 32;
constexpr int glideInterval = 32; // samples between the glide's steps
} // namespace

// The sounds' levels in the mix.
struct MixGains
{
    double head, boom, shell, snare, handNoise;
};

// What a call reads from the parameters once and holds for all of its samples.
struct RumbardEngine::CallSettings
{
    MixGains gain;
    double air;            // the output's treble lift
    double limiterRelease; // the limiter's fall per sample
    double choke;          // damping per sample while choked, else 1
    double snare;          // the snare's amount; 0 is off
    double upperBand;      // the upper band's level, from the crack
    double rollRate, rollPos;
    double glideDecay; // the glide's fall per step
    double secondsPerSample;
    bool twoHeads;
};

// Each sample's values of a run, from one stage to the next.
struct RumbardEngine::RunBuffers
{
    // Force and damping
    double force[maxRun], damping[maxRun];
    // The banks' outputs
    alignas (64) double head[maxRun][NMODES], farHead[maxRun][NMODES], band[maxRun][NHF];
    alignas (64) double hoop[maxRun][NCL], shell[maxRun][NSHELL];
    // Their sums; headAxis the axisymmetric head modes' alone
    double headSum[maxRun], headAxis[maxRun], farSum[maxRun], bandSum[maxRun], hoopSum[maxRun], shellSum[maxRun];
    // The mix of each channel, before the output stage
    double left[maxRun], right[maxRun];
    double undamped[maxRun]; // the damping of the freely ringing banks

    // For each head mode, the far head's share of its drive: the axisymmetric modes (order 0),
    // which also drive the boom, give the most.
    alignas (32) double farShare[NMODES];
    int axis[NMODES], axisCount;
};

RumbardEngine::CallSettings RumbardEngine::callSettings() const
{
    using usable::level;
    CallSettings s;
    const double calib = level (params.calib, PARAM_DEFAULTS.calib);
    const double master = level (params.master, PARAM_DEFAULTS.master);
    const double headLevel = level (params.headLevel, PARAM_DEFAULTS.headLevel);
    const double out = 0.03 * calib * master;
    s.gain.head = headLevel * out;
    s.gain.boom = level (params.boomLevel, PARAM_DEFAULTS.boomLevel) * 1.2 * out * boom.level;
    s.gain.shell = level (params.shellLevel, PARAM_DEFAULTS.shellLevel) * 0.5 * out;
    s.gain.snare = level (params.snareLevel, PARAM_DEFAULTS.snareLevel) * 40 * out;
    s.gain.handNoise = headLevel * 0.5 * out;
    s.air = level (params.air, PARAM_DEFAULTS.air) * 1.5;
    s.limiterRelease = std::exp (-1 / (0.08 * sr));
    const double choke = usable::within (params.choke, 0, 250, 0);
    s.choke = choke > 0 ? 1 - 0.004 * choke : 1;
    s.snare = level (params.snare, PARAM_DEFAULTS.snare);
    s.upperBand = 0.25 + 1.1 * level (params.crack, PARAM_DEFAULTS.crack);
    s.rollRate = std::isfinite (params.rollRate) && params.rollRate > 0 ? params.rollRate : PARAM_DEFAULTS.rollRate;
    s.rollPos = std::isnan (params.pos) ? PARAM_DEFAULTS.pos : params.pos;
    s.glideDecay = std::exp (-32 / (0.22 * sr));
    s.secondsPerSample = 1 / sr;
    s.twoHeads = body->heads == 2;
    return s;
}

// Due events, latest queued first; what a stroke queues now waits for a later sample.
RUMBARD_INLINE void RumbardEngine::applyDueEvents()
{
    for (int e = (int) events.size() - 1; e >= 0; --e)
    {
        if (events[(size_t) e].at > clock)
            continue;
        const ScheduledEvent due = events[(size_t) e];
        events.erase (events.begin() + e);
        if (due.type == EventType::clat)
            hoopKnock[due.k & (NCL - 1)] += due.amp;
        else if (due.type == EventType::strike)
            strike (due.vel, due.pos, due.kind);
    }
}

// A roll's stroke when one is due: alternate sides, the left a little softer, around the
// position, at a slightly uneven pace.
RUMBARD_INLINE void RumbardEngine::playRoll (const CallSettings& s)
{
    if (roll == 0 || clock < rollNext)
        return;
    rollSide = -rollSide;
    const double r1 = rand();
    const double r2 = rand();
    strike (rollVel * (0.72 + 0.28 * r1) * (rollSide > 0 ? 1 : 0.9),
            std::fmax (0.0, std::fmin (0.9, s.rollPos + (r2 - 0.5) * 0.12 + rollSide * 0.04)), StrikeKind::head);
    const double r3 = rand();
    rollNext = usable::addClock (clock, usable::roundHalfUp<std::int64_t> (sr / s.rollRate * (0.9 + 0.2 * r3)));
}

// The run's length: up to the next sample at which an event, a roll stroke or the glide could
// act. The glide moves the tuning at the first sample of every 32nd, which is always a run's
// first: a step that would change the frequencies by less than 0.05 % is skipped.
RUMBARD_INLINE int RumbardEngine::startRun (int left, const CallSettings& s)
{
    std::int64_t len = std::min (left, maxRun);
    for (const auto& e : events)
        len = std::min (len, e.at - clock);
    if (roll != 0)
        len = std::min (len, rollNext - clock);
    const auto nextCount = (std::uint32_t) blockCount + 1u;
    len = std::min<std::int64_t> (len, glideInterval - (std::int64_t) (nextCount & (glideInterval - 1)));
    const int L = (int) std::max<std::int64_t> (len, 1);

    blockCount = (std::int32_t) nextCount;
    if ((blockCount & (glideInterval - 1)) == 0)
    {
        glideAmt = glideAmt * s.glideDecay;
        const double gf = 1 + glideAmt;
        if (std::fabs (gf - glideF) > 0.0005)
        {
            glideF = gf;
            updateCoefs (gf);
        }
    }
    blockCount = (std::int32_t) ((std::uint32_t) blockCount + (std::uint32_t) (L - 1));
    return L;
}

// The beater's force from the ring, and the damping: a dead stroke's after its delay, and the
// choke's.
RUMBARD_INLINE void RumbardEngine::forceAndDamping (int len, const CallSettings& s, RunBuffers& run)
{
    for (int j = 0; j < len; ++j)
    {
        fRead = (fRead + 1) & (FORCE_RING - 1);
        run.force[j] = fPulse[fRead];
        fPulse[fRead] = 0;

        double dm = 1;
        if (mute != 0)
        {
            if (muteDelay > 0)
                --muteDelay;
            else
                dm = 0.9988;
        }
        run.damping[j] = dm * s.choke;
    }
}

// Every bank through the run, in vectors of V. Each bank's drive for the modes from m on at sample
// j: the force through the strike gains, the near head through the far head's share, or (hoop
// and shell, which ring freely) a knock or kick at the run's first sample. The small banks step
// beside the head modes, the far head beside the upper band, so that their chains overlap.
template <typename V>
RUMBARD_INLINE void RumbardEngine::stepBanks (int len, const CallSettings& s, RunBuffers& run)
{
    static_assert (NSHELL == 4, "the shell's kick is four lanes");
    alignas (64) double headDrive[NMODES], bandDrive[NHF];
    for (int m = 0; m < NMODES; ++m)
        headDrive[m] = head.b[m] * mGain[(size_t) m];
    for (int h = 0; h < NHF; ++h)
        bandDrive[h] = band.b[h] * hG[h];
    auto kick = [] (const double* b, const double* x)
    {
        return [b, x] (auto lanes, int m, int j)
        { return lanes (b + m) * (j == 0 ? lanes (x + m) : decltype (lanes (x)) {}); };
    };
    const double shellDrive[NSHELL] = { shellKick, shellKick, shellKick, shellKick };
    {
        auto headPart = bank::part<V> (run.damping, head, run.head,
                                       [&] (auto lanes, int m, int j) { return lanes (headDrive + m) * run.force[j]; });
        headPart.envp = men.data();
        auto hoopPart = bank::part<V> (run.undamped, hoop, run.hoop, kick (hoop.b, hoopKnock));
        auto shellPart = bank::part<V> (run.undamped, shell, run.shell, kick (shell.b, shellDrive));
        bank::stepTogether (len, headPart, hoopPart, shellPart);
    }
    std::fill (hoopKnock, hoopKnock + NCL, 0.0);
    shellKick = 0;

    auto bandPart = bank::part<V> (run.damping, band, run.band,
                                   [&] (auto lanes, int m, int j) { return lanes (bandDrive + m) * run.force[j]; });
    if (s.twoHeads)
    {
        auto farPart = bank::part<V> (
            run.damping, farHead, run.farHead,
            [&] (auto lanes, int m, int j)
            { return lanes (farHead.b + m) * (lanes (run.farShare + m) * lanes (run.head[j] + m)) * 0.008; });
        bank::stepTogether (len, farPart, bandPart);
    }
    else
        bank::stepTogether (len, bandPart);
}

// Each bank's sum for each sample, in mode order.
RUMBARD_INLINE void RumbardEngine::sumBanks (int len, const CallSettings& s, RunBuffers& run) const
{
    sumModes<NMODES> (len, run.head, run.headSum);
    for (int j = 0; j < len; ++j)
    {
        double d0 = 0;
        for (int a = 0; a < run.axisCount; ++a)
            d0 = d0 + run.head[j][run.axis[a]];
        run.headAxis[j] = d0;
    }
    if (s.twoHeads)
        sumModes<NMODES> (len, run.farHead, run.farSum);
    else
        std::fill (run.farSum, run.farSum + len, 0.0);
    sumModes<NHF> (len, run.band, run.bandSum);
    sumModes<NCL> (len, run.hoop, run.hoopSum);
    sumModes<NSHELL> (len, run.shell, run.shellSum);
}

// The rest of each sample but its way out: boom, click, hand noise and snare, and the mix. The
// stages that draw from the generator take their draws in this order at each sample.
RUMBARD_INLINE void RumbardEngine::mixSamples (int len, const CallSettings& s, RunBuffers& run)
{
    const MixGains& g = s.gain;
    for (int j = 0; j < len; ++j)
    {
        const double rs = run.farSum[j];
        const double hs = run.headSum[j] + run.bandSum[j] * s.upperBand * 2.2;

        const double by = boom.step (run.damping[j], run.headAxis[j] * 0.012 + run.force[j] * 0.05);
        const double ck = click.step (seed);
        const double ns = hand.step (seed, s.secondsPerSample);
        // The wires lie on the far head, or on the only one.
        const double sn = s.snare > 0 ? snare.step (s.twoHeads ? rs * 0.0075 : hs * 0.012, s.snare, seed) : 0;

        const double mono = g.head * (hs + rs * 0.25) + g.boom * by
            + g.shell * (run.shellSum[j] + ck * 0.6 + run.hoopSum[j] * 4.5) + g.snare * sn + g.handNoise * ns;
        // The click is a little off centre.
        run.left[j] = mono + g.shell * ck * 0.15;
        run.right[j] = mono - g.shell * ck * 0.15;
    }
}

// The run's samples through the output stage, into the caller's buffers.
RUMBARD_INLINE void RumbardEngine::outputSamples (int len, const CallSettings& s, const RunBuffers& run, float* outL,
                                                  float* outR, int at)
{
    OutputStage out = output;
    for (int j = 0; j < len; ++j)
    {
        double l = run.left[j];
        double r = run.right[j];
        out.process (l, r, s.air, s.limiterRelease);
        if (outL != nullptr)
            outL[at + j] = (float) l;
        if (outR != nullptr)
            outR[at + j] = (float) r;
    }
    output = out;
    clock += len;
}

RUMBARD_PER_ARCH
void RumbardEngine::process (float* outL, float* outR, int n)
{
    if (n <= 0)
        return;

    // Whatever mode the calling thread is in, the render runs at one speed.
    const FlushDenormals flush;
    const bool wide = wideBanks && perArch::wideVectors();

    const CallSettings s = callSettings();
    hand.beginCall();
    RunBuffers run;
    std::fill (run.undamped, run.undamped + maxRun, 1.0);
    run.axisCount = 0;
    for (int m = 0; m < NMODES; ++m)
    {
        run.farShare[m] = mM[(size_t) m] == 0 ? 0.45 : 0.06;
        if (mM[(size_t) m] == 0)
            run.axis[run.axisCount++] = m;
    }

    for (int i = 0; i < n;)
    {
        if (! events.empty())
            applyDueEvents();
        playRoll (s);
        const int len = startRun (n - i, s);
        forceAndDamping (len, s, run);
        if (wide)
            stepBanks<bank::v8> (len, s, run);
        else
            stepBanks<bank::v4> (len, s, run);
        sumBanks (len, s, run);
        mixSamples (len, s, run);
        outputSamples (len, s, run, outL, outR, i);
        i += len;
    }
}
