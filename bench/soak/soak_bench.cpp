// Soak benchmark: renders a long stretch of audio (ten minutes by default) through one processor's
// processBlock in host-sized blocks, as a busy session would: random strokes on every note,
// wheel, bend and pressure moves, the pedal, state restores of blobs saved earlier every few
// seconds (each with a new drum, so calibrations run), room-length changes that rebuild the room,
// and a pause of silence in every cycle, long enough for everything to decay to nothing.
//
// Prints, per window of audio, the share of one core that processBlock takes (its thread's CPU
// time over the audio's duration) with memory figures and the heap calls made inside
// processBlock; at the end the first and last cycle compared, the peak resident memory and where
// processBlock allocated. The exit code is 1 when the CPU share or the memory grows beyond the
// stated bounds, or an output sample is not finite or above the limiter's ceiling.
//
//   soak_bench [--quick] [--minutes N] [--rate HZ] [--seed N] [--max-cpu-growth F]
//              [--max-rss-growth-mb MB] [--max-heap-growth-mb MB]
//
// A cycle is six windows: four of playing and two of silence, each window with its own block
// size (the third plays blocks of changing size, as some hosts send). A window is 10 s (a cycle is
// a minute); --quick renders 30 s in windows of 1 s and does not check the memory bounds.

#include "AllocationCounter.h"
#include "ProcessStats.h"
#include "RandomPlayer.h"
#include "SavedStates.h"

#include <HostLimits.h>
#include <LookaheadLimiter.h>
#include <Processor.h>
#include <RumbardGlue.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int WINDOWS_PER_CYCLE = 6;
constexpr int PLAYING_WINDOWS = 4;
constexpr int VARIABLE_BLOCKS = 0;
// Block size of each window of a cycle; VARIABLE_BLOCKS draws each block from HOST_BLOCKS.
constexpr int WINDOW_BLOCKS[WINDOWS_PER_CYCLE] = { 256, 64, VARIABLE_BLOCKS, 512, 128, 1024 };
constexpr int HOST_BLOCKS[] = { 32, 64, 100, 128, 192, 256, 441, 480, 512, 1000, 1024, 2048 };
constexpr int MAX_BLOCK = 2048;
constexpr double RESTORE_MIN_WINDOWS = 0.3, RESTORE_MAX_WINDOWS = 0.6; // 3 to 6 s in windows of 10 s
constexpr int ROOM_CHANGE_EVERY = 4;                                   // restores
constexpr int SAVE_EVERY = 5;                                          // restores
constexpr int SAVED_STATES = 12;
constexpr double SILENCE_FLOOR_WINDOWS = 0.1; // the end of each pause, where all should be quiet
// Rendering runs faster than real time, so the room's loader thread may still be building the
// pause's impulse when a cycle ends; memory is read at a cycle's end after this wait.
constexpr int SETTLE_MS = 100;
constexpr int PROBE_BLOCK = 2 * MAX_BLOCK; // longer than announced: the working buffer grows

struct Options
{
    double minutes = 10;
    double rate = 48000;
    double windowSeconds = 10;
    unsigned seed = 1;
    double maxCpuGrowth = 1.5;
    double maxRssGrowthMB = 24;
    double maxHeapGrowthMB = 4;
};

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&] { return std::atof (argv[++i]); };
        if (a == "--quick")
        {
            o.minutes = 0.5;
            o.windowSeconds = 1;
        }
        else if (a == "--minutes" && hasValue)
            o.minutes = value();
        else if (a == "--rate" && hasValue)
            o.rate = value();
        else if (a == "--seed" && hasValue)
            o.seed = (unsigned) value();
        else if (a == "--max-cpu-growth" && hasValue)
            o.maxCpuGrowth = value();
        else if (a == "--max-rss-growth-mb" && hasValue)
            o.maxRssGrowthMB = value();
        else if (a == "--max-heap-growth-mb" && hasValue)
            o.maxHeapGrowthMB = value();
        else
            return false;
    }
    return o.minutes > 0 && o.rate >= 8000 && o.rate <= 384000;
}

std::string clockText (double seconds)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%d:%04.1f", (int) seconds / 60, std::fmod (seconds, 60.0));
    return text;
}

// What one window (or a whole cycle) cost.
struct Tally
{
    double audioSeconds = 0, cpuSeconds = 0;
    double silentAudioSeconds = 0, silentCpuSeconds = 0;
    soak::AllocationCounts counted {}, all {};
    float peak = 0;
    double share() const { return audioSeconds > 0 ? cpuSeconds / audioSeconds : 0; }
    double silentShare() const { return silentAudioSeconds > 0 ? silentCpuSeconds / silentAudioSeconds : 0; }
};

soak::AllocationCounts minus (soak::AllocationCounts a, soak::AllocationCounts b)
{
    return { a.allocations - b.allocations, a.frees - b.frees };
}

struct Soak
{
    Options options;
    std::mt19937 rng;
    hm::Processor<RumbardGlue> processor;
    double rate = 0;
    juce::AudioBuffer<float> buffer { 2, PROBE_BLOCK };
    juce::MidiBuffer midi;
    long long clock = 0; // samples rendered in the measured run
    long long badSamples = 0;
    float silenceFloor = 0;      // largest sample at the end of any pause
    long long silentNonZero = 0; // samples not exactly 0 there
    int restores = 0, roomChanges = 0, saves = 0;

    explicit Soak (const Options& o) : options (o), rng (o.seed) {}

    // One host block of n samples; returns its CPU time.
    double render (int n, bool checkSilence)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        block.clear();
        double cpu;
        {
            const soak::CountAllocationsHere counting;
            const double start = soak::threadSeconds();
            processor.processBlock (block, midi);
            cpu = soak::threadSeconds() - start;
        }
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = block.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const float a = std::abs (x[i]);
                if (! (a <= LookaheadLimiter::CEILING)) // also NaN
                    ++badSamples;
                if (checkSilence)
                {
                    silenceFloor = std::max (silenceFloor, a);
                    silentNonZero += x[i] != 0.0f;
                }
            }
        }
        return cpu;
    }

    float peakOf (int n) const { return std::max (buffer.getMagnitude (0, 0, n), buffer.getMagnitude (1, 0, n)); }

    int blockSize (int windowInCycle)
    {
        const int b = WINDOW_BLOCKS[windowInCycle];
        return b != VARIABLE_BLOCKS ? b : HOST_BLOCKS[rng() % std::size (HOST_BLOCKS)];
    }

    long long nextRestoreAfter (long long from)
    {
        const double w = std::uniform_real_distribution<double> (RESTORE_MIN_WINDOWS, RESTORE_MAX_WINDOWS) (rng);
        return from + (long long) (w * options.windowSeconds * rate);
    }

    // A restore from the host, now and then followed by a room-length change from the page (the
    // page sends the restored length, and the room is rebuilt), and now and then a save.
    void restoreSomething (soak::SavedStates& states)
    {
        ++restores;
        if (restores % SAVE_EVERY == 0)
        {
            states.saveCurrent();
            ++saves;
        }
        soak::SavedStates::restore (processor, states.pick());
        if (restores % ROOM_CHANGE_EVERY == 0)
        {
            processor.buildRoom (rate);
            ++roomChanges;
        }
    }
};

void printMemory (const char* when, const soak::MemoryFigures& m)
{
    std::printf ("  %-28s RSS %7.1f MB   heap in use %7.1f MB   VmHWM %7.1f MB\n", when, m.residentMB, m.heapInUseMB,
                 m.peakResidentMB);
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr,
                      "usage: soak_bench [--quick] [--minutes N] [--rate HZ] [--seed N] [--max-cpu-growth F]"
                      " [--max-rss-growth-mb MB] [--max-heap-growth-mb MB]\n");
        return 2;
    }
    soak::prepareStackCapture();
    const auto atStart = soak::memoryNow();
    const auto wallStart = std::chrono::steady_clock::now();
    const juce::ScopedJuceInitialiser_GUI juce;

    Soak s (options);
    using SavedStates = soak::SavedStates;
    SavedStates states (s.processor, s.rng, SAVED_STATES);
    SavedStates::restore (s.processor, states.base());
    s.processor.prepareToPlay (options.rate, MAX_BLOCK);
    s.rate = hm::usableSampleRate (options.rate);
    s.midi.ensureSize (8192);

    // Warm-up: the room's convolution and the first calibration land, first-time work is done.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto warmCounted = soak::countedAllocations();
    for (long long done = 0; done < (long long) s.rate; done += 256)
        s.render (256, false);
    const auto warmUpAllocations = minus (soak::countedAllocations(), warmCounted);
    s.badSamples = 0;
    const auto afterWarmUp = soak::memoryNow();

    const long long windowSamples = (long long) std::llround (options.windowSeconds * s.rate);
    const int windows = (int) std::ceil (options.minutes * 60 / options.windowSeconds - 1e-9);
    const long long silenceFloorSamples = (long long) (SILENCE_FLOOR_WINDOWS * options.windowSeconds * s.rate);

    std::printf ("Soak: %.1f min of audio at %.0f Hz, windows of %.0f s (cycle: %d playing, %d silent), seed %u\n",
                 windows * options.windowSeconds / 60, s.rate, options.windowSeconds, PLAYING_WINDOWS,
                 WINDOWS_PER_CYCLE - PLAYING_WINDOWS, options.seed);
    std::printf ("Announced maximum block %d; the windows call with less (compare processor_bench's"
                 " \"announced 2048\" column)\n",
                 MAX_BLOCK);
    std::printf ("CPU: processBlock's thread CPU time / audio time, %% of one core. allocs/frees: heap calls"
                 " inside processBlock.\n\n");
    std::printf ("%8s %-7s %6s %8s %14s %12s %9s %9s %7s\n", "time", "phase", "block", "cpu", "allocs/frees",
                 "all threads", "RSS MB", "heap MB", "peak");

    soak::RandomPlayer player (s.rng, s.rate);
    long long nextRestore = s.nextRestoreAfter (0);
    std::vector<Tally> cycles;
    soak::MemoryFigures afterFirstCycle {};
    Tally run;

    for (int w = 0; w < windows; ++w)
    {
        const int inCycle = w % WINDOWS_PER_CYCLE;
        const bool playing = inCycle < PLAYING_WINDOWS;
        if (inCycle == 0)
            cycles.emplace_back();

        Tally window;
        const auto countedBefore = soak::countedAllocations();
        const auto allBefore = soak::allAllocations();
        const long long windowEnd = (long long) (w + 1) * windowSamples;
        const long long pauseEnd = (long long) (w / WINDOWS_PER_CYCLE + 1) * WINDOWS_PER_CYCLE * windowSamples;

        if (inCycle == PLAYING_WINDOWS)
        {
            // The pause: everything let go, and the default drum restored with its room, so that
            // every pause (and every cycle's end) is the same.
            player.releaseAll (s.midi, 0);
            SavedStates::restore (s.processor, states.base());
            s.processor.buildRoom (s.rate);
        }
        else if (inCycle == 0 && w > 0)
        {
            player.resume (s.clock);
            nextRestore = s.nextRestoreAfter (s.clock);
        }

        while (s.clock < windowEnd)
        {
            const int n = (int) std::min<long long> (s.blockSize (inCycle), windowEnd - s.clock);
            if (playing)
            {
                if (s.clock >= nextRestore)
                {
                    s.restoreSomething (states);
                    nextRestore = s.nextRestoreAfter (s.clock);
                }
                player.play (s.midi, s.clock, n);
            }
            const bool pauseEnding = ! playing && s.clock + n > pauseEnd - silenceFloorSamples;
            window.cpuSeconds += s.render (n, pauseEnding);
            window.peak = std::max (window.peak, s.peakOf (n));
            s.clock += n;
        }

        window.audioSeconds = (double) windowSamples / s.rate;
        window.counted = minus (soak::countedAllocations(), countedBefore);
        window.all = minus (soak::allAllocations(), allBefore);
        if (inCycle == WINDOWS_PER_CYCLE - 1)
            std::this_thread::sleep_for (std::chrono::milliseconds (SETTLE_MS));
        const auto memory = soak::memoryNow();
        char calls[32];
        std::snprintf (calls, sizeof (calls), "%llu/%llu", (unsigned long long) window.counted.allocations,
                       (unsigned long long) window.counted.frees);
        const int b = WINDOW_BLOCKS[inCycle];
        std::printf ("%8s %-7s %6s %7.2f%% %14s %12llu %9.1f %9.1f %7.3f\n",
                     clockText ((double) windowEnd / s.rate).c_str(), playing ? "play" : "silence",
                     b == VARIABLE_BLOCKS ? "vary" : std::to_string (b).c_str(), 100 * window.share(), calls,
                     (unsigned long long) window.all.allocations, memory.residentMB, memory.heapInUseMB,
                     (double) window.peak);
        std::fflush (stdout);

        for (Tally* t : { &cycles.back(), &run })
        {
            t->audioSeconds += window.audioSeconds;
            t->cpuSeconds += window.cpuSeconds;
            t->counted = { t->counted.allocations + window.counted.allocations,
                           t->counted.frees + window.counted.frees };
            t->all.allocations += window.all.allocations;
        }
        if (! playing)
        {
            cycles.back().silentAudioSeconds += window.audioSeconds;
            cycles.back().silentCpuSeconds += window.cpuSeconds;
        }
        if (w == WINDOWS_PER_CYCLE - 1)
            afterFirstCycle = memory;
    }
    const auto atEnd = soak::memoryNow();
    const double wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    const bool wholeCycles = cycles.size() > 1 && windows % WINDOWS_PER_CYCLE == 0;
    if (afterFirstCycle.residentMB == 0)
        afterFirstCycle = atEnd;

    std::printf ("\nPer cycle (%.0f s: %d windows playing, %d silent), %% of one core:",
                 WINDOWS_PER_CYCLE * options.windowSeconds, PLAYING_WINDOWS, WINDOWS_PER_CYCLE - PLAYING_WINDOWS);
    for (const auto& c : cycles)
        std::printf (" %.2f", 100 * c.share());
    const Tally& first = cycles.front();
    const Tally& last = wholeCycles ? cycles.back() : cycles.front();
    const double ratio = first.share() > 0 ? last.share() / first.share() : 0;
    std::printf ("\nFirst cycle %.2f%%, last cycle %.2f%%: ratio %.3f (bound %.2f)%s\n", 100 * first.share(),
                 100 * last.share(), ratio, options.maxCpuGrowth, wholeCycles ? "" : " (one cycle only: not compared)");
    if (wholeCycles)
        std::printf ("Silent windows alone: first cycle %.2f%%, last cycle %.2f%% (a rise here would be denormals)\n",
                     100 * first.silentShare(), 100 * last.silentShare());
    std::printf ("Whole run: %.1f s of audio, %.2f s of processBlock CPU (%.2f%% of one core), %.1f s wall\n",
                 run.audioSeconds, run.cpuSeconds, 100 * run.share(), wallSeconds);
    std::printf ("Events: %d restores (%d saves, %d room changes) plus one restore and room build per pause\n",
                 s.restores, s.saves, s.roomChanges);

    std::printf ("\nMemory\n");
    printMemory ("at start (before processor)", atStart);
    printMemory ("after prepare and warm-up", afterWarmUp);
    printMemory ("after the first cycle", afterFirstCycle);
    printMemory ("at end", atEnd);
    std::printf ("  peak resident: VmHWM %.1f MB, ru_maxrss %.1f MB\n", atEnd.peakResidentMB, atEnd.maxRssMB);
    const double rssGrowth = atEnd.residentMB - afterFirstCycle.residentMB;
    const double heapGrowth = atEnd.heapInUseMB - afterFirstCycle.heapInUseMB;
    std::printf ("  growth after the first cycle: RSS %+.1f MB (bound %.0f), heap %+.2f MB (bound %.0f)\n", rssGrowth,
                 options.maxRssGrowthMB, heapGrowth, options.maxHeapGrowthMB);

    std::printf ("\nOutput: %lld samples not finite or above the ceiling %.7f; end of each pause: largest |x| %.3g,"
                 " %lld samples not exactly 0\n",
                 s.badSamples, (double) LookaheadLimiter::CEILING, (double) s.silenceFloor, s.silentNonZero);

    const double minutes = run.audioSeconds / 60;
    std::printf ("\nHeap calls inside processBlock (render thread): warm-up %llu allocations / %llu frees;"
                 " run %llu / %llu (%.1f / %.1f per minute of audio)\n",
                 (unsigned long long) warmUpAllocations.allocations, (unsigned long long) warmUpAllocations.frees,
                 (unsigned long long) run.counted.allocations, (unsigned long long) run.counted.frees,
                 run.counted.allocations / minutes, run.counted.frees / minutes);
    std::printf ("All threads, whole run: %.0f allocations per minute of audio\n", run.all.allocations / minutes);
    soak::printAllocationSites (stdout);

    // The counter's own check: a block longer than the announced maximum, where the processor
    // grows its working buffer (the one allocation the audio path is allowed). It must be seen.
    soak::clearAllocationSites();
    const auto probeBefore = soak::countedAllocations();
    s.render (PROBE_BLOCK, false);
    const auto probe = minus (soak::countedAllocations(), probeBefore);
    std::printf (
        "\nProbe: one block of %d samples (announced maximum %d): %llu allocations / %llu frees inside processBlock\n",
        PROBE_BLOCK, MAX_BLOCK, (unsigned long long) probe.allocations, (unsigned long long) probe.frees);
    soak::printAllocationSites (stdout);

    bool failed = false;
    auto fail = [&failed] (const char* why)
    {
        std::printf ("FAIL: %s\n", why);
        failed = true;
    };
    if (wholeCycles && ratio > options.maxCpuGrowth)
        fail ("the CPU share grew between the first and the last cycle");
    // Short windows leave the room's loader thread too little time to settle between readings.
    const bool memoryChecked = options.windowSeconds >= 10;
    if (! memoryChecked)
        std::printf ("Memory bounds not checked with --quick (its pauses are too short for the room to settle)\n");
    if (memoryChecked && rssGrowth > options.maxRssGrowthMB)
        fail ("resident memory grew");
    if (memoryChecked && heapGrowth > options.maxHeapGrowthMB)
        fail ("the heap grew");
    if (s.badSamples > 0)
        fail ("output samples not finite or above the ceiling");
    if (probe.allocations == 0)
        fail ("the allocation counter saw nothing where the working buffer grows: its figures mean nothing");
    std::printf ("%s\n", failed ? "soak: FAILED" : "soak: ok");
    std::fflush (stdout);
    return failed ? 1 : 0;
}
