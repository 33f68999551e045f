// Renders fixed scenarios through the engine and prints the real-time factor (seconds of audio
// per second of CPU time, one thread) and nanoseconds per sample.
//
//   engine_bench                      all scenarios
//   engine_bench --wav NAME FILE      also write scenario NAME as a 32-bit float stereo WAV file

#include "RumbardEngine.h"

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
    const char* kind;  // struck every 0.5 s; "roll" is held for the whole render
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

void render (const Scenario& s, std::vector<float>* keepL, std::vector<float>* keepR, double& cpu, std::int64_t& samples)
{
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

void writeWav (const std::string& path, const std::vector<float>& L, const std::vector<float>& R, double sr)
{
    std::ofstream f (path, std::ios::binary);
    auto u32 = [&f] (std::uint32_t v) { f.write ((const char*) &v, 4); };
    auto u16 = [&f] (std::uint16_t v) { f.write ((const char*) &v, 2); };
    const auto bytes = (std::uint32_t) (L.size() * 8);
    f.write ("RIFF", 4); u32 (36 + bytes); f.write ("WAVE", 4);
    f.write ("fmt ", 4); u32 (16); u16 (3); u16 (2); u32 ((std::uint32_t) sr); u32 ((std::uint32_t) sr * 8); u16 (8); u16 (32);
    f.write ("data", 4); u32 (bytes);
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
        { "war-snare-48k", 48000, { "war", "calf", "oak", "stick", 28 }, [] (RumbardEngine& e) { e.setParam ("snare", 0.8); }, "hit" },
        { "war-snare-roll-96k", 96000, { "war", "calf", "oak", "rawhide", 28 }, [] (RumbardEngine& e) { e.setParam ("snare", 0.8); }, "roll" },
    };

    std::string wavName, wavPath;
    if (argc == 4 && std::strcmp (argv[1], "--wav") == 0)
    {
        wavName = argv[2];
        wavPath = argv[3];
    }

    std::printf ("%-22s %12s %10s\n", "scenario", "x real time", "ns/sample");
    for (const auto& s : scenarios)
    {
        const bool keep = s.name == wavName;
        std::vector<float> L, R;
        // The fastest of three renders: the figure least disturbed by whatever else the machine runs.
        double cpu = 1e30;
        std::int64_t samples = 0;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            double t = 0;
            render (s, keep && attempt == 0 ? &L : nullptr, keep && attempt == 0 ? &R : nullptr, t, samples);
            cpu = std::min (cpu, t);
        }
        std::printf ("%-22s %12.1f %10.1f\n", s.name, seconds / cpu, cpu * 1e9 / (double) samples);
        if (keep)
            writeWav (wavPath, L, R, s.sr);
    }
    return 0;
}
