#pragma once

#include "BeaterClick.h"
#include "Boom.h"
#include "EngineTables.h"
#include "EngineTypes.h"
#include "HandNoise.h"
#include "OutputStage.h"
#include "ResonatorBank.h"
#include "Snare.h"
#include "Xorshift.h"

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

    // A draw from the engine's generator, in [0, 1).
    double rand() { return xorshiftDraw (seed); }

    // Settings, generator and clock
    double sr;
    EngineParams params;
    EngineConfig cfg;
    std::uint32_t seed;
    std::int64_t clock;
    std::int32_t hits;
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

    // Tuning of the head modes (N each) and of the upper band; f01 the head's fundamental.
    std::vector<double> mF, mT, mRad, mGain;
    std::vector<std::int32_t> mM;
    double hF[NHF], hT[NHF], hBase[NHF], hG[NHF];
    double f01;

    // Resonator banks
    ResonatorBank<NMODES> head;    // the struck head's modes
    std::vector<double> men;       // their loudness followers, which the drum's picture shows
    ResonatorBank<NMODES> farHead; // the far head of a two-headed body, driven by the near one
    ResonatorBank<NHF> band;       // the struck head's upper band
    ResonatorBank<NCL> hoop;       // the hoop and tacks, which clatter
    double hoopKnock[NCL];         // knocks due at the next run's first sample
    ResonatorBank<NSHELL> shell;
    double shellKick; // the shell's kick due at the next run's first sample

    // The other sounds and the output
    Boom boom;
    BeaterClick click;
    HandNoise hand;
    Snare snare;
    OutputStage output;

    // Force ring
    double fPulse[FORCE_RING];
    std::int32_t fRead;

    // Glide and dead stroke
    double glideAmt, glideF;
    std::int32_t blockCount, mute, muteDelay;

    // Position last applied by setPos
    double curPos;

    // Whether the banks step eight modes a vector, where this processor's 512-bit vectors make
    // that the faster way; the bits are the same either way.
    bool wideBanks;

private:
    void addPulse (double gain, int n, double exponent);

    // The longest contact shape a stroke adds, and room for its values: addPulse needs each one
    // twice (for the sum that scales them, then scaled) and pow is the dearest part of a stroke.
    static constexpr int MAX_PULSE = 2000;
    double pulseShape[MAX_PULSE] {};

    // Pole radii of the head, far-head and upper-band resonators for their current ring times.
    // They depend only on the tuning, so retune sets them and the glide's coefficient updates
    // reuse them.
    double headRadius[NMODES] {}, farRadius[NMODES] {}, bandRadius[NHF] {};

    // The renderer's stages (Render.cpp), in the order a run of samples takes them.
    struct CallSettings;
    struct RunBuffers;
    CallSettings callSettings() const;
    void applyDueEvents();
    void playRoll (const CallSettings& s);
    int startRun (int left, const CallSettings& s);
    void forceAndDamping (int len, const CallSettings& s, RunBuffers& run);
    template <typename V>
    void stepBanks (int len, const CallSettings& s, RunBuffers& run);
    void sumBanks (int len, const CallSettings& s, RunBuffers& run) const;
    void mixSamples (int len, const CallSettings& s, RunBuffers& run);
    void outputSamples (int len, const CallSettings& s, const RunBuffers& run, float* outL, float* outR, int at);
};
