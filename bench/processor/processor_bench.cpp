// Measures the share of one core that the processor's audio callback takes while a stroke plays
// every half second, both when the host calls with the block size it announced and when it
// announces 2048 and calls with less or with changing sizes, with the longest single call; the
// room's convolution alone by call size beside JUCE's convolution as the processor ran it before
// (in pieces of 64, or prepared for the call or for 2048); JUCE's convolution set-ups on the room
// impulse; the time of one calibration job; and how long a host waits for a restore and the
// activation after it, as when it opens a project.
//
// Times are the calling thread's CPU time, so that other work on the machine counts less, except
// for the restores, whose time is the wall clock's (they wait for the calibration thread).
//
//   processor_bench [--quick] [chain] [pieces] [rooms] [calibration] [restore]    (none named: all)

#include <Calibration.h>
#include <EngineTables.h>
#include <Processor.h>
#include <RoomConvolution.h>
#include <RoomImpulse.h>
#include <RumbardGlue.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string stateBlob (const std::string& text)
{
    std::string b ("HM1", 4);
    b += text;
    b.push_back ('\0');
    b.push_back ('\0');
    return b;
}

// The call sizes of a run: one fixed size, or (VARYING) sizes drawn in turn from those hosts
// send, up to 2048.
constexpr int VARYING = 0;
constexpr int HOST_BLOCKS[] = { 32, 64, 100, 128, 192, 256, 441, 480, 512, 1000, 1024, 2048 };

std::vector<int> callSizes (int calls, long total)
{
    std::vector<int> sizes;
    std::mt19937 rng (7);
    for (long at = 0; at < total;)
    {
        const int n =
            (int) std::min<long> (calls != VARYING ? calls : HOST_BLOCKS[rng() % std::size (HOST_BLOCKS)], total - at);
        sizes.push_back (n);
        at += n;
    }
    return sizes;
}

std::string callsName (int calls)
{
    return calls == VARYING ? "vary" : std::to_string (calls);
}

// The longest single call of the last chainShare run and the time 999 calls in 1000 stay within,
// in microseconds of the thread's CPU time, from a pass of its own after the measured one
// (reading the clock around every call would add to the share); a call's real-time budget is its
// length. On a loaded virtual machine the longest call also holds time the machine took away.
double worstCallMicros = 0, callP999Micros = 0;

double percentile (std::vector<double> v, double fraction)
{
    if (v.empty())
        return 0;
    const auto k = (size_t) std::min<double> ((double) v.size() - 1, fraction * (double) v.size());
    std::nth_element (v.begin(), v.begin() + (long) k, v.end());
    return v[k];
}

// The whole callback (engine, room, mix, limiter, meter) after prepareToPlay (rate, announced),
// called with blocks of the given sizes.
double chainShare (double rate, int announced, int calls, double roomSeconds, double audioSeconds)
{
    hm::Processor<RumbardGlue> p;
    const auto blob = stateBlob ("{\"roomSize\":" + std::to_string (roomSeconds) + ",\"params\":{\"room\":0.25}}");
    p.setStateInformation (blob.data(), (int) blob.size());
    p.prepareToPlay (rate, announced);
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // calibration and room loaded

    juce::AudioBuffer<float> buffer (2, std::max (announced, 2048));
    const int strokeEvery = (int) (0.5 * rate);
    std::vector<double> callMicros;
    callMicros.reserve ((size_t) (audioSeconds * rate / 16));
    const auto run = [&] (double seconds, bool timeEach)
    {
        long sample = 0;
        for (int n : callSizes (calls, (long) (seconds * rate)))
        {
            juce::MidiBuffer midi;
            const long next = ((sample + strokeEvery - 1) / strokeEvery) * strokeEvery;
            if (next < sample + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (int) (next - sample));
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            const double before = timeEach ? threadSeconds() : 0;
            p.processBlock (block, midi);
            if (timeEach)
                callMicros.push_back (1e6 * (threadSeconds() - before));
            sample += n;
        }
        return (double) sample / rate;
    };
    run (0.5, false);
    const double start = threadSeconds();
    const double played = run (audioSeconds, false);
    const double share = (threadSeconds() - start) / played;
    run (std::min (audioSeconds, 4.0), true);
    worstCallMicros = percentile (callMicros, 1.0);
    callP999Micros = percentile (callMicros, 0.999);
    return share;
}

// One convolution set-up on the room impulse, fed the drum's own sound.
struct RoomResult
{
    double share;
    float maxDeviation;
};

// The largest |difference| from the reference over the reference's peak; the first output
// measured becomes the reference (and deviates by 0).
float deviation (const std::vector<float>& out, std::vector<float>* reference)
{
    if (reference->empty())
    {
        *reference = out;
        return 0.0f;
    }
    float peak = 0, largest = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        peak = std::max (peak, std::abs ((*reference)[i]));
        largest = std::max (largest, std::abs (out[i] - (*reference)[i]));
    }
    return largest / std::max (peak, 1e-30f);
}

RoomResult roomShare (juce::dsp::Convolution& room, double rate, int block, double roomSeconds, double audioSeconds,
                      std::vector<float>* outputOrReference)
{
    room.loadImpulseResponse (hm::makeRoomImpulse (roomSeconds, rate), rate, juce::dsp::Convolution::Stereo::yes,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    room.prepare ({ rate, (juce::uint32) block, 2 });

    RumbardEngine engine (rate);
    const auto total = (long) (audioSeconds * rate / block) * block;
    std::vector<float> dryL ((size_t) total), dryR ((size_t) total);
    for (long at = 0; at < total; at += block)
    {
        if (at % (long) (0.5 * rate) < block)
            engine.trigger ("hit", 0.8, std::numeric_limits<double>::quiet_NaN());
        engine.process (dryL.data() + at, dryR.data() + at, block);
    }

    juce::AudioBuffer<float> work (2, block);
    std::vector<float> out ((size_t) total);
    const double start = threadSeconds();
    for (long at = 0; at < total; at += block)
    {
        work.copyFrom (0, 0, dryL.data() + at, block);
        work.copyFrom (1, 0, dryR.data() + at, block);
        juce::dsp::AudioBlock<float> b (work);
        room.process (juce::dsp::ProcessContextReplacing<float> (b));
        std::memcpy (out.data() + at, work.getReadPointer (0), sizeof (float) * (size_t) block);
    }
    RoomResult r { (threadSeconds() - start) / ((double) total / rate), 0.0f };

    r.maxDeviation = deviation (out, outputOrReference);
    return r;
}

// The room alone at 48 kHz, fed the drum's own sound in calls of the given sizes, through one of
// the set-ups below; its share of one core and the longest call in microseconds of wall time.
enum class RoomSetUp
{
    partitioned,
    juceInPieces,
    juceMatched,
    juceAnnounced2048
};
constexpr int OLD_PIECE = 64, OLD_HEAD = 8192; // what the processor used before this room

// worstMicros: the time 999 calls in 1000 stay within, in microseconds of the thread's CPU time,
// from a second pass.
struct RoomAloneResult
{
    double share;
    float maxDeviation;
    double worstMicros;
};

RoomAloneResult roomAlone (RoomSetUp setUp, int calls, double roomSeconds, double audioSeconds,
                           std::vector<float>* outputOrReference)
{
    constexpr double rate = 48000;
    auto impulse = hm::makeRoomImpulse (roomSeconds, rate);
    hm::RoomConvolution room;
    juce::dsp::Convolution juceRoom { juce::dsp::Convolution::NonUniform { OLD_HEAD } };
    const int piece = setUp == RoomSetUp::juceInPieces        ? OLD_PIECE
        : setUp == RoomSetUp::juceMatched && calls != VARYING ? calls
                                                              : 2048;
    if (setUp == RoomSetUp::partitioned)
    {
        room.takeImpulseWhileStopped (std::move (impulse), rate);
        room.prepare (rate);
    }
    else
    {
        juceRoom.loadImpulseResponse (std::move (impulse), rate, juce::dsp::Convolution::Stereo::yes,
                                      juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        juceRoom.prepare ({ rate, (juce::uint32) piece, 2 });
    }

    RumbardEngine engine (rate);
    const auto total = (long) (audioSeconds * rate);
    std::vector<float> dryL ((size_t) total), dryR ((size_t) total);
    for (long at = 0; at < total; at += 64)
    {
        if (at % (long) (0.5 * rate) < 64)
            engine.trigger ("hit", 0.8, std::numeric_limits<double>::quiet_NaN());
        engine.process (dryL.data() + at, dryR.data() + at, (int) std::min<long> (64, total - at));
    }

    const auto sizes = callSizes (calls, total);
    juce::AudioBuffer<float> work (2, 2048);
    std::vector<float> out ((size_t) total);
    double start = 0, share = 0;
    std::vector<double> callMicros;
    callMicros.reserve (sizes.size());
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool timeEach = pass == 1;
        start = threadSeconds();
        long at = 0;
        for (int n : sizes)
        {
            work.copyFrom (0, 0, dryL.data() + at, n);
            work.copyFrom (1, 0, dryR.data() + at, n);
            const double before = timeEach ? threadSeconds() : 0;
            if (setUp == RoomSetUp::partitioned)
                room.process (work.getWritePointer (0), work.getWritePointer (1), n);
            else
                for (int from = 0; from < n; from += piece)
                {
                    juce::dsp::AudioBlock<float> b (work.getArrayOfWritePointers(), 2, (size_t) from,
                                                    (size_t) std::min (piece, n - from));
                    juceRoom.process (juce::dsp::ProcessContextReplacing<float> (b));
                }
            if (timeEach)
                callMicros.push_back (1e6 * (threadSeconds() - before));
            else
                std::memcpy (out.data() + at, work.getReadPointer (0), sizeof (float) * (size_t) n);
            at += n;
        }
        if (pass == 0)
            share = (threadSeconds() - start) / ((double) total / rate);
    }
    RoomAloneResult r { share, 0.0f, percentile (callMicros, 0.999) };
    r.maxDeviation = deviation (out, outputOrReference);
    return r;
}
} // namespace

int main (int argc, char** argv)
{
    bool quick = false;
    std::set<std::string> sections;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else
            sections.insert (argv[i]);
    const auto wanted = [&] (const char* name) { return sections.empty() || sections.count (name) > 0; };
    const double seconds = quick ? 2.0 : 10.0;
    const juce::ScopedJuceInitialiser_GUI juce;

    if (wanted ("chain"))
    {
        // Hosts announce a maximum in prepareToPlay and then often call with less, or with sizes that
        // change from call to call: each call size is measured both after announcing that size and
        // after announcing 2048. Runs alternate and repeat; the median of three is printed.
        std::printf ("\nWhole processBlock at 48 kHz, room 2.6 s, %% of one core (stroke every 0.5 s, %g s of audio"
                     " each, median of 3)\n",
                     seconds);
        std::printf ("%6s %9s %15s %7s %26s\n", "calls", "matched", "announced 2048", "ratio",
                     "calls, announced 2048: 99.9% / longest");
        const auto median = [] (double a, double b, double c)
        { return std::max (std::min (a, b), std::min (std::max (a, b), c)); };
        for (int calls : { 32, 64, 128, 256, 512, 1024, 2048, VARYING })
        {
            double m[3], a[3], worst = 0, p999 = 0;
            for (int i = 0; i < 3; ++i)
            {
                m[i] = calls == VARYING ? 0 : chainShare (48000, calls, calls, 2.6, seconds);
                a[i] = chainShare (48000, 2048, calls, 2.6, seconds);
                worst = std::max (worst, worstCallMicros);
                p999 = std::max (p999, callP999Micros);
            }
            const double matched = median (m[0], m[1], m[2]), announced = median (a[0], a[1], a[2]);
            if (calls == VARYING)
                std::printf ("%6s %9s %14.2f%% %7s %8.0f / %5.0f us\n", "vary", "-", 100 * announced, "-", p999, worst);
            else
                std::printf ("%6d %8.2f%% %14.2f%% %7.2f %8.0f / %5.0f us of %.0f\n", calls, 100 * matched,
                             100 * announced, announced / matched, p999, worst, 1e6 * calls / 48000.0);
            std::fflush (stdout);
        }

        std::printf ("\nWhole processBlock, matched sizes, %% of one core (%g s of audio each)\n", seconds);
        std::printf ("%8s %6s %10s %10s\n", "rate", "block", "room 2.6s", "room 5s");
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 64, 256, 1024 })
                std::printf ("%8.0f %6d %9.2f%% %9.2f%%\n", rate, block,
                             100 * chainShare (rate, block, block, 2.6, seconds),
                             100 * chainShare (rate, block, block, 5.0, seconds));
    }

    if (wanted ("rooms"))
    {
        std::printf ("\nRoom convolution alone, %% of one core, by JUCE set-up (deviation: max |difference| / peak"
                     " against the uniform set-up)\n");
        std::printf ("%8s %6s %6s %-22s %9s %12s\n", "rate", "block", "room", "set-up", "share", "deviation");
        for (double rate : { 48000.0, 96000.0 })
            for (int block : { 64, 256, 1024 })
                for (double room : { 2.6, 5.0 })
                {
                    std::vector<float> reference;
                    {
                        juce::dsp::Convolution uniform;
                        const auto r = roomShare (uniform, rate, block, room, seconds, &reference);
                        std::printf ("%8.0f %6d %5.1fs %-22s %8.2f%% %12s\n", rate, block, room, "uniform (default)",
                                     100 * r.share, "-");
                    }
                    for (int head : { 1024, 2048, 4096, 8192, 16384 })
                    {
                        if (head < block)
                            continue;
                        juce::dsp::Convolution nonUniform { juce::dsp::Convolution::NonUniform { head } };
                        const auto r = roomShare (nonUniform, rate, block, room, seconds, &reference);
                        std::printf ("%8.0f %6d %5.1fs %-22s %8.2f%% %12.2e\n", rate, block, room,
                                     ("non-uniform, head " + std::to_string (head)).c_str(), 100 * r.share,
                                     (double) r.maxDeviation);
                    }
                }
    }

    if (wanted ("pieces"))
    {
        // The room alone, 2.6 s: this room, JUCE's non-uniform set-up (head 8192) in pieces of 64
        // as the processor ran it before, and that set-up prepared for the call size or for 2048
        // as it ran before the pieces. Set-ups alternate call size by call size.
        std::printf ("\nRoom alone at 48 kHz, 2.6 s, %% of one core by call size (in brackets: us of CPU time that 999 "
                     "calls in 1000 stay within;"
                     " deviation: max |difference| / peak against JUCE prepared for 256)\n");
        std::vector<float> reference;
        roomAlone (RoomSetUp::juceMatched, 256, 2.6, seconds, &reference);
        const int calls[] = { 32, 64, 128, 256, 512, 1024, 2048, VARYING };
        const std::pair<RoomSetUp, const char*> setUps[] = {
            { RoomSetUp::partitioned, "partitioned (this room)" },
            { RoomSetUp::juceInPieces, "JUCE in pieces of 64" },
            { RoomSetUp::juceMatched, "JUCE prepared for calls" },
            { RoomSetUp::juceAnnounced2048, "JUCE prepared for 2048" },
        };
        std::string lines[std::size (setUps)];
        float dev[std::size (setUps)] = {};
        for (int c : calls)
            for (size_t k = 0; k < std::size (setUps); ++k)
            {
                const auto r = roomAlone (setUps[k].first, c, 2.6, seconds, &reference);
                dev[k] = std::max (dev[k], r.maxDeviation);
                char cell[64];
                std::snprintf (cell, sizeof (cell), " %6.2f%% (%5.0f)", 100 * r.share, r.worstMicros);
                lines[k] += cell;
            }
        std::printf ("%-24s", "set-up");
        for (int c : calls)
            std::printf (" %16s", callsName (c).c_str());
        std::printf (" %10s\n", "deviation");
        for (size_t k = 0; k < std::size (setUps); ++k)
            std::printf ("%-24s%s %10.2e\n", setUps[k].second, lines[k].c_str(), (double) dev[k]);
    }

    if (wanted ("calibration"))
    {
        std::printf ("\nOne calibration job (render and measure, default drum)\n");
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            hm::measureCalibration (DEFAULT_CFG, rate);
            const double start = threadSeconds();
            const int runs = quick ? 3 : 10;
            for (int i = 0; i < runs; ++i)
                hm::measureCalibration (DEFAULT_CFG, rate);
            std::printf ("%8.0f Hz: %7.2f ms\n", rate, 1000 * (threadSeconds() - start) / runs);
        }
    }

    if (wanted ("restore"))
    {
        // A host opening a project: a new instance, its state restored, then processing activated
        // at the instance's first rate or at another (which rebuilds the engine).
        const int restores = 20;
        std::printf ("\nOpening a project: setStateInformation and prepareToPlay (block 512) on a new instance,"
                     " ms of wall-clock time, median / worst of %d\n",
                     restores);
        std::printf ("%-26s %8s %17s %17s\n", "drum", "rate", "restore", "activate");
        const char* const drums[] = {
            R"({"body":"great","skin":"cowhide","surface":"oak","beater":"stick","size":36})",
            R"({"body":"frame","skin":"goat","surface":"oak","beater":"hand","size":18})",
            R"({"body":"great","skin":"hair","surface":"oak","beater":"felt","size":60})",
            R"({"body":"war","skin":"calf","surface":"oak","beater":"rawhide","size":28})",
            R"({"body":"war","skin":"synthetic","surface":"oak","beater":"fist","size":40})",
        };
        for (const char* drum : drums)
            for (double rate : { 48000.0, 44100.0, 96000.0 })
            {
                std::vector<double> restoring, activating;
                const auto blob = stateBlob (std::string (R"({"cfg":)") + drum + R"(,"params":{"room":0.25}})");
                for (int i = 0; i < restores; ++i)
                {
                    hm::Processor<RumbardGlue> p;
                    const double start = wallSeconds();
                    p.setStateInformation (blob.data(), (int) blob.size());
                    const double restored = wallSeconds();
                    p.prepareToPlay (rate, 512);
                    activating.push_back (1000 * (wallSeconds() - restored));
                    restoring.push_back (1000 * (restored - start));
                }
                const auto config = juce::JSON::parse (drum);
                const auto name = config["body"].toString() + " " + config["skin"].toString() + " "
                    + config["beater"].toString() + " " + config["size"].toString();
                std::printf ("%-26s %8.0f %8.1f / %6.1f %8.1f / %6.1f\n", name.toRawUTF8(), rate,
                             percentile (restoring, 0.5), percentile (restoring, 1.0), percentile (activating, 0.5),
                             percentile (activating, 1.0));
                std::fflush (stdout);
            }
    }
    return 0;
}
