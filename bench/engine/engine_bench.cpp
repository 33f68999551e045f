// Renders fixed scenarios through the engine and prints the real-time factor (seconds of audio
// per second of CPU time, one thread) and nanoseconds per sample: as any caller runs it, and with
// the caller's thread flushing denormals (as the processor's audio thread does). Beside them, in
// the same run, the limit kernel at the scenario's rate and the engine's share of it. Machines
// differ: compare the ratios, not the figures.
//
//   engine_bench                      all scenarios
//   engine_bench --only NAME          scenario NAME alone (for a profiler)
//   engine_bench --wav NAME FILE      also write scenario NAME as a 32-bit float stereo WAV file

#include "LimitKernel.h"
#include "RumbardEngine.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct Scenario
{
    const char* name;
    double sr;
    EngineConfig cfg;
    std::function<void (RumbardEngine&)> setUp;
    const char* kind; // struck every 0.5 s; "roll" is held for the whole render
};

const double seconds = 20;
const int block = 256;
const double noPos = std::nan ("");

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// The calling thread's floating-point mode, with or without flush-to-zero and
// denormals-are-zero, for the duration of one render.
class CallerMode
{
public:
    explicit CallerMode (bool flush)
    {
#if defined(__SSE2__)
        saved = _mm_getcsr();
        _mm_setcsr (flush ? saved | 0x8040u : saved & ~0x8040u);
#else
        (void) flush;
#endif
    }
    ~CallerMode()
    {
#if defined(__SSE2__)
        _mm_setcsr (saved);
#endif
    }

private:
    unsigned saved = 0;
};

void render (const Scenario& s, bool flush, std::vector<float>* keepL, std::vector<float>* keepR, double& cpu,
             std::int64_t& samples)
{
    const CallerMode mode (flush);
    RumbardEngine e (s.sr);
    e.configure (s.cfg);
    if (s.setUp)
        s.setUp (e);

    const auto total = (std::int64_t) (seconds * s.sr);
    const auto every = (std::int64_t) std::floor (0.5 * s.sr + 0.5);
    const bool roll = std::strcmp (s.kind, "roll") == 0;
    std::vector<float> L (block), R (block);

    const double start = cpuSeconds();
    if (roll)
        e.trigger ("roll", 0.8, noPos);
    std::int64_t nextStroke = 0;
    for (std::int64_t at = 0; at < total; at += block)
    {
        const int n = (int) std::min<std::int64_t> (block, total - at);
        if (! roll && at >= nextStroke)
        {
            e.trigger (s.kind, 0.9, noPos);
            nextStroke += every;
        }
        e.process (L.data(), R.data(), n);
        if (keepL != nullptr)
        {
            keepL->insert (keepL->end(), L.begin(), L.begin() + n);
            keepR->insert (keepR->end(), R.begin(), R.begin() + n);
        }
    }
    cpu = cpuSeconds() - start;
    samples = total;
}

// The limit kernel through the same length and blocks at the scenario's rate, with the
// resonators of its configuration; CPU seconds.
double renderLimit (const Scenario& s)
{
    RumbardEngine e (s.sr);
    e.configure (s.cfg);
    LimitKernel kernel (e);
    kernel.strokeEvery = (std::int64_t) std::floor (0.5 * s.sr + 0.5);
    const auto total = (std::int64_t) (seconds * s.sr);
    std::vector<float> out (block);
    const double start = cpuSeconds();
    for (std::int64_t at = 0; at < total; at += block)
        kernel.process (out.data(), (int) std::min<std::int64_t> (block, total - at));
    return cpuSeconds() - start;
}

void writeWav (const std::string& path, const std::vector<float>& L, const std::vector<float>& R, double sr)
{
    std::ofstream f (path, std::ios::binary);
    auto u32 = [&f] (std::uint32_t v) { f.write ((const char*) &v, 4); };
    auto u16 = [&f] (std::uint16_t v) { f.write ((const char*) &v, 2); };
    const auto bytes = (std::uint32_t) (L.size() * 8);
    f.write ("RIFF", 4);
    u32 (36 + bytes);
    f.write ("WAVE", 4);
    f.write ("fmt ", 4);
    u32 (16);
    u16 (3);
    u16 (2);
    u32 ((std::uint32_t) sr);
    u32 ((std::uint32_t) sr * 8);
    u16 (8);
    u16 (32);
    f.write ("data", 4);
    u32 (bytes);
    for (size_t i = 0; i < L.size(); ++i)
    {
        f.write ((const char*) &L[i], 4);
        f.write ((const char*) &R[i], 4);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const EngineConfig great { "great", "cowhide", "oak", "stick", 36 };
    const std::vector<Scenario> scenarios = {
        { "great-stick-48k", 48000, great, nullptr, "hit" },
        { "great-stick-44k", 44100, great, nullptr, "hit" },
        { "great-stick-96k", 96000, great, nullptr, "hit" },
        { "great-roll-48k", 48000, great, nullptr, "roll" },
        { "frame-hand-48k", 48000, { "frame", "goat", "oak", "hand", 18 }, nullptr, "hit" },
        { "war-snare-48k",
          48000,
          { "war", "calf", "oak", "stick", 28 },
          [] (RumbardEngine& e) { e.setParam ("snare", 0.8); },
          "hit" },
        { "war-snare-roll-96k",
          96000,
          { "war", "calf", "oak", "rawhide", 28 },
          [] (RumbardEngine& e) { e.setParam ("snare", 0.8); },
          "roll" },
        // The heaviest: far head, hand noise on every stroke, a roll and the snare.
        { "war-hand-roll-snare-48k",
          48000,
          { "war", "calf", "oak", "hand", 28 },
          [] (RumbardEngine& e) { e.setParam ("snare", 0.8); },
          "roll" },
    };

    std::string wavName, wavPath, only;
    if (argc == 4 && std::strcmp (argv[1], "--wav") == 0)
    {
        wavName = argv[2];
        wavPath = argv[3];
    }
    else if (argc == 3 && std::strcmp (argv[1], "--only") == 0)
        only = argv[2];

    std::printf ("%-24s %11s %9s %11s %9s %9s %8s\n", "", "as called", "", "caller", "unflushed", "limit", "share");
    std::printf ("%-24s %11s %9s %11s %9s %9s %8s\n", "scenario", "x real time", "ns/sample", "flushing x", "/flushed",
                 "x", "of limit");
    for (const auto& s : scenarios)
    {
        if (! only.empty() && s.name != only)
            continue;
        const bool keep = s.name == wavName;
        std::vector<float> L, R;
        // The fastest of five rounds of each: the figures least disturbed by whatever else the
        // machine runs. The rounds interleave, so a change in the machine's load falls on all.
        double plain = 1e30, flushed = 1e30, limit = 1e30;
        std::int64_t samples = 0;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            double t = 0;
            render (s, false, keep && attempt == 0 ? &L : nullptr, keep && attempt == 0 ? &R : nullptr, t, samples);
            plain = std::min (plain, t);
            render (s, true, nullptr, nullptr, t, samples);
            flushed = std::min (flushed, t);
            limit = std::min (limit, renderLimit (s));
        }
        std::printf ("%-24s %11.1f %9.1f %11.1f %9.3f %9.1f %8.3f\n", s.name, seconds / plain,
                     plain * 1e9 / (double) samples, seconds / flushed, flushed / plain, seconds / limit,
                     limit / plain);
        if (keep)
            writeWav (wavPath, L, R, s.sr);
    }
    return 0;
}
