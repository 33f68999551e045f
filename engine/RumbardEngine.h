#pragma once

#include "EngineTables.h"
#include "EngineTypes.h"
#include "HandDecay.h"

#include <cstdint>
#include <string>
#include <vector>

// The drum synthesis engine. No lock of its own: the owner gives it to one thread at a time.
// Its fields are public because the processor, the editor and the tests read them directly.
class RumbardEngine
{
public:
    explicit RumbardEngine (double sampleRate);
    ~RumbardEngine() = default;

    RumbardEngine (const RumbardEngine&) = delete;
    RumbardEngine& operator= (const RumbardEngine&) = delete;

    void configure (const EngineConfig& config);
    void setParam (const std::string& name, double v);
    void trigger (const std::string& kind, double vel, double pos);
    void release (const std::string& kind);
    void process (float* outL, float* outR, int n);

    void retune();
    void setPos (double pos);
    void updateCoefs (double gf);
    void strike (double vel, double pos, StrikeKind kind);
    void clatter (double amp, int count, double spreadMs);

    // The engine's one xorshift generator: a draw in [0, 1). Inline: the renderer draws up to
    // nine times a sample.
    double rand()
    {
        std::uint32_t x = seed;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        seed = x;
        return x / 4294967296.0;
    }

    // Settings, generator and clock
    double sr;
    EngineParams params;
    EngineConfig cfg;
    std::uint32_t seed;
    std::int64_t clock;
    std::int32_t hits;
    double limEnv;
    std::vector<ScheduledEvent> events;

    // Roll
    std::int32_t roll;
    std::int64_t rollNext;
    double rollVel;
    std::int32_t rollSide;

    // Rows and counts
    const BodyInfo* body;
    const SkinInfo* skin;
    const BeaterInfo* beater;
    std::int32_t N;
    std::int32_t version;

    // Head modes and far head, N each
    std::vector<double> mF, mT, mRad, ma1, ma2, mb, my1, my2, men, mGain, ry1, ry2, ra1, ra2, rb;
    std::vector<std::int32_t> mM;

    // Upper band
    double hF[NHF], hT[NHF], hBase[NHF], hG[NHF], ha1[NHF], ha2[NHF], hb[NHF], hy1[NHF], hy2[NHF];

    // Clatter
    double ca1[NCL], ca2[NCL], cb[NCL], cy1[NCL], cy2[NCL], cx[NCL];

    // Shell
    double sa1[NSHELL], sa2[NSHELL], sb[NSHELL], sy1[NSHELL], sy2[NSHELL];

    // Boom and head fundamental
    double f01, ba1, ba2, bbb, by1, by2, boomAmt;

    // Force ring
    double fPulse[FORCE_RING];
    std::int32_t fRead;

    // Click, shell kick, snare envelope
    double clickEnv, clickLp, clickHp, clickX, shellKick, snEnv;

    // Hand noise, six bands
    double nbC[5 * NBANDS], nbG[NBANDS], nbS[4 * NBANDS], nbT[NBANDS], nbPk[NBANDS], nbPt[NBANDS],
        nbRise[NBANDS], nbD[NBANDS], nbTail[NBANDS];
    std::int32_t nbOn;

    // Snare filter
    double snC[4], snS[4];

    // Glide and dead stroke
    double glideAmt, glideF;
    std::int32_t blockCount, mute, muteDelay;

    // Output stage
    double prevL, prevR, dcL, dcR, dcxL, dcxR;

    // Position last applied by setPos
    double curPos;

private:
    void addPulse (double gain, int n, double exponent);

    // Pole radii of the head, far-head and upper-band resonators for their current ring times.
    // They depend only on the tuning, so retune sets them and the glide's coefficient updates
    // reuse them.
    double headRadius[NMODES] {}, farRadius[NMODES] {}, bandRadius[NHF] {};

    // The hand noise's decays by sample since a stroke, and the stroke's noise length (nbOn as a
    // stroke sets it), from which the renderer knows the sample.
    HandDecayMemo handMemo;
    std::int32_t handLength = 0;
};
