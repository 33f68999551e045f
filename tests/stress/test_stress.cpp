// One processor with its editor, driven from every side at once for a bounded time: the audio
// thread renders blocks of changing length with random MIDI; two host threads restore valid and
// arbitrary state blobs and save the state; this (the message) thread feeds the editor's listener
// valid and arbitrary page messages and runs its timer; calibrations queue and land meanwhile.
// Checked: every thread finishes within its bound, every output sample is finite and within the
// limiter's ceiling, every saved blob is one that was stored whole, the newest calibration lands
// with the measured gain, and at the end the saved blob holds exactly the last snapshot stored.

#include "StressRandom.h"
#include "StressThreads.h"

#include <Calibration.h>
#include <EditorAccess.h>
#include <LookaheadLimiter.h>
#include <VarReaders.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double RATE = 48000;
constexpr int MAX_BLOCK = 2048;

double stressSeconds()
{
    if (const char* text = std::getenv ("RUMBARD_STRESS_SECONDS"))
        if (const double s = std::atof (text); s > 0)
            return s;
    return 20;
}

std::string blobText (const juce::String& snapshot, bool fromPage)
{
    // The saved state as it is written: "HM1", 0, the text as UTF-8, 0, the flag byte.
    return stateBlob (snapshot.toStdString(), fromPage ? 1 : 0);
}

std::string printable (const std::string& bytes)
{
    std::string s;
    for (unsigned char c : bytes)
    {
        char escaped[8];
        std::snprintf (escaped, sizeof escaped, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
        s += escaped;
    }
    return s;
}

juce::var snapMessage (const juce::var& s)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "snap");
    o->setProperty ("s", s);
    return juce::var (o);
}

// Blobs and snapshots prepared before the threads start, each with the blob that the
// processor saves once it has taken it, so that any saved blob can be checked against them.
struct Material
{
    std::vector<std::string> validBlobs;     // saved by processors holding random page snapshots
    std::vector<std::string> arbitraryBlobs; // random bytes, some behind the magic
    std::vector<juce::var> snapPayloads;     // "snap" messages
    std::set<std::string> savable;           // every blob the processor under test may save

    explicit Material (stress::Rng& rng, const std::string& initialBlob)
    {
        savable.insert (initialBlob);
        RumbardProcessor scratch;
        RumbardEditor editor { scratch };

        for (int i = 0; i < 24; ++i)
        {
            // Mostly the page's snapshots, now and then any value at all: "snap" stores it.
            const auto s =
                i % 6 == 5 ? stress::randomValue (rng) : stress::randomSnapshot (rng, "snap " + juce::String (i));
            snapPayloads.push_back (snapMessage (s));
            EditorView::message (editor, snapPayloads.back());
            validBlobs.push_back (savedState (scratch));
            savable.insert (validBlobs.back());
        }
        for (int i = 0; i < 8; ++i)
        {
            // Restored blobs with the flag clear.
            restore (
                scratch,
                blobText (juce::JSON::toString (stress::randomSnapshot (rng, "restored " + juce::String (i)), true),
                          false));
            validBlobs.push_back (savedState (scratch));
            savable.insert (validBlobs.back());
        }
        for (int i = 0; i < 48; ++i)
        {
            arbitraryBlobs.push_back (stress::randomBytes (rng, 200));
            const int version = Access::stateVersion (scratch);
            restore (scratch, arbitraryBlobs.back());
            if (Access::stateVersion (scratch) != version)
                savable.insert (savedState (scratch));
        }
        Access::waitForCalibration (scratch);
    }
};

// What the threads count, for the figures printed at the end.
struct Counts
{
    std::atomic<long> blocks { 0 }, emptyBlocks { 0 }, samples { 0 }, midiEvents { 0 };
    std::atomic<long> validRestores { 0 }, arbitraryRestores { 0 }, saves { 0 };
    long messages = 0, configs = 0, snaps = 0, roomChanges = 0, ticks = 0, batches = 0, pages = 0;
    long checkpoints = 0, calibrationChanges = 0;
};

// The first few faults seen on any thread, reported by the test's thread afterwards.
struct Faults
{
    void add (const std::string& text)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (list.size() < 10)
            list.push_back (text);
        ++count;
    }

    std::mutex mutex;
    std::vector<std::string> list;
    long count = 0;
};

void checkBlock (const float* const* channels, int n, long block, Faults& faults)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float v = channels[ch][i];
            if (! std::isfinite (v) || std::abs (v) > LookaheadLimiter::CEILING)
            {
                faults.add ("block " + std::to_string (block) + " channel " + std::to_string (ch) + " sample "
                            + std::to_string (i) + " of " + std::to_string (n) + " is " + std::to_string (v));
                return;
            }
        }
}

// At a pause: the newest calibration has landed with the gain measured for the current drum.
void checkCalibration (RumbardProcessor& p, Counts& counts, double& lastCalib)
{
    Access::waitForCalibration (p);
    const double expected = hm::measureCalibration (hm::configFromVar (Access::cfg (p)), RATE);
    const double calib = Access::engine (p).params.calib;
    EXPECT_EQ (calib, expected) << "cfg " << juce::JSON::toString (Access::cfg (p), true);
    ++counts.checkpoints;
    if (calib != lastCalib)
        ++counts.calibrationChanges;
    lastCalib = calib;
}
} // namespace

TEST (Stress, AudioStateAndPageThreadsTogether)
{
    const double seconds = stressSeconds();
    stress::Rng rng (20250611);

    RumbardProcessor p;
    p.prepareToPlay (RATE, MAX_BLOCK);
    RumbardEditor editor { p };
    const Material material (rng, savedState (p));
    const int firstGeneration = Access::calibGeneration (p);

    Counts counts;
    Faults faults;
    enum Thread
    {
        audio,
        host1,
        host2,
        message,
        numThreads
    };
    stress::PauseGate gate (3);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
    // Generous bounds: sanitizers slow every thread down many times, a deadlock stops it for good.
    stress::Watchdog watchdog ({ "audio", "host 1", "host 2", "message" }, end + 120s, 60s);

    std::thread audioThread (
        [&]
        {
            stress::Rng r (1);
            std::vector<float> left (MAX_BLOCK), right (MAX_BLOCK);
            float* channels[] = { left.data(), right.data() };
            while (Clock::now() < end)
            {
                gate.checkpoint();
                const int n = stress::randomBlockSize (r);
                juce::AudioBuffer<float> buffer (channels, 2, n);
                buffer.clear();
                juce::MidiBuffer midi;
                stress::addRandomMidi (r, midi, n);
                counts.midiEvents += midi.getNumEvents();
                p.processBlock (buffer, midi);
                checkBlock (channels, n, counts.blocks, faults);
                ++counts.blocks;
                counts.samples += n;
                counts.emptyBlocks += n == 0 ? 1 : 0;
                watchdog.beat (audio);
            }
            gate.leave();
            watchdog.finished (audio);
        });

    auto hostLoop = [&] (Thread self, unsigned seed)
    {
        stress::Rng r (seed);
        while (Clock::now() < end)
        {
            gate.checkpoint();
            const auto choice = r() % 10;
            if (choice < 4)
            {
                restore (p, material.validBlobs[r() % material.validBlobs.size()]);
                ++counts.validRestores;
            }
            else if (choice < 6)
            {
                restore (p, material.arbitraryBlobs[r() % material.arbitraryBlobs.size()]);
                ++counts.arbitraryRestores;
            }
            else
            {
                const auto blob = savedState (p);
                if (material.savable.count (blob) == 0)
                    faults.add ("saved a blob that was never stored: " + printable (blob));
                ++counts.saves;
            }
            watchdog.beat (self);
        }
        gate.leave();
        watchdog.finished (self);
    };
    std::thread host1Thread (hostLoop, host1, 2u);
    std::thread host2Thread (hostLoop, host2, 3u);

    // The message thread: page messages, the timer, the resource provider, and a pause now and
    // then to look at the calibration.
    const auto pauseEvery = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds / 5));
    auto nextPause = start + pauseEvery;
    double lastCalib = 1;
    while (Clock::now() < end)
    {
        const auto choice = rng() % 100;
        if (choice < 25)
            EditorView::message (editor, stress::engineMessage (rng, rng() % 2 ? "param" : "params"));
        else if (choice < 45)
            EditorView::message (editor, stress::engineMessage (rng, rng() % 3 ? "trigger" : "release"));
        else if (choice < 53)
        {
            EditorView::message (editor, stress::engineMessage (rng, "config"));
            ++counts.configs;
        }
        else if (choice < 58)
            EditorView::message (editor, stress::wetMessage (rng));
        else if (choice < 61)
        {
            EditorView::message (editor, stress::roomSizeMessage (rng));
            ++counts.roomChanges;
        }
        else if (choice < 70)
        {
            EditorView::message (editor, material.snapPayloads[rng() % material.snapPayloads.size()]);
            ++counts.snaps;
        }
        else if (choice < 76)
            EditorView::message (editor, json (R"({"type":"hello"})"));
        else if (choice < 88)
        {
            // Anything but a snapshot, whose every stored text the check of saved blobs knows.
            auto value = stress::randomValue (rng);
            if (value["type"].toString() != "snap")
                EditorView::message (editor, value);
        }
        else if (choice < 91)
        {
            EXPECT_TRUE (EditorView::serve (editor, "/").has_value());
            ++counts.pages;
        }
        else
        {
            counts.batches += EditorView::pageReady (editor) ? 1 : 0;
            EditorView::tick (editor);
            ++counts.ticks;
        }
        ++counts.messages;
        watchdog.beat (message);

        if (Clock::now() > nextPause)
        {
            if (gate.pauseAll (30s))
                checkCalibration (p, counts, lastCalib);
            else
                faults.add ("the workers did not reach the gate within 30 s");
            gate.resumeAll();
            nextPause = Clock::now() + pauseEvery;
        }
    }

    audioThread.join();
    host1Thread.join();
    host2Thread.join();
    watchdog.finished (message);

    {
        const std::lock_guard<std::mutex> lock (faults.mutex);
        EXPECT_EQ (faults.count, 0);
        for (const auto& f : faults.list)
            ADD_FAILURE() << f;
    }

    // Quiet again: the newest calibration lands; a restore and then a snapshot each replace the
    // saved state whole, and the last one stored is what is saved, byte for byte.
    checkCalibration (p, counts, lastCalib);
    restore (p, material.validBlobs.front());
    EXPECT_EQ (savedState (p), material.validBlobs.front());

    const auto last = stress::randomSnapshot (rng, "last");
    EditorView::message (editor, snapMessage (last));
    EXPECT_EQ (savedState (p), blobText (juce::JSON::toString (last, true), true));
    EditorView::tick (editor);
    EXPECT_EQ (savedState (p), blobText (juce::JSON::toString (last, true), true));

    std::printf ("stress %.1f s: %ld blocks (%ld empty, %ld samples, %ld MIDI events), %ld restores (%ld valid, "
                 "%ld arbitrary), %ld saves; %ld page messages (%ld configs, %ld snaps, %ld room changes, %ld ticks, "
                 "%ld batches, %ld page loads); %d calibrations queued, %ld checked landed (%ld changed the gain)\n",
                 std::chrono::duration<double> (Clock::now() - start).count(), counts.blocks.load(),
                 counts.emptyBlocks.load(), counts.samples.load(), counts.midiEvents.load(),
                 counts.validRestores + counts.arbitraryRestores, counts.validRestores.load(),
                 counts.arbitraryRestores.load(), counts.saves.load(), counts.messages, counts.configs, counts.snaps,
                 counts.roomChanges, counts.ticks, counts.batches, counts.pages,
                 Access::calibGeneration (p) - firstGeneration, counts.checkpoints, counts.calibrationChanges);
}
