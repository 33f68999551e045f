#pragma once

#include <Processor.h>
#include <RumbardGlue.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

using RumbardProcessor = hm::Processor<RumbardGlue>;

// The tests' view inside the processor (a friend of it).
struct hm::ProcessorAccess
{
    using P = RumbardProcessor;

    static RumbardEngine& engine (P& p) { return *p.engine; }
    // The engine's stroke count, read under the engine's lock (for tests that play on another thread).
    static int hits (P& p)
    {
        const juce::SpinLock::ScopedLockType lock (p.engineLock);
        return p.engine->hits;
    }
    static NoteKinds& noteKinds (P& p) { return p.noteKinds; }
    static std::vector<PendingSync>& pendingSyncs (P& p) { return p.pendingSyncs; }
    static const juce::String& stateJson (P& p) { return p.stateJson; }
    static bool hasPageSnapshot (P& p) { return p.hasPageSnapshot; }
    static const juce::var& cfg (P& p) { return p.cfg; }
    static double sampleRate (P& p) { return p.sampleRate; }
    static float wet (P& p) { return p.wet.load(); }
    static double roomSize (P& p) { return p.roomSize.load(); }
    static int stateVersion (P& p) { return p.stateVersion.load(); }
    static int calibGeneration (P& p) { return p.calibGeneration.load(); }
    static std::atomic<float>& level (P& p) { return p.level; }
    static LookaheadLimiter& limiter (P& p) { return p.limiter; }
    static juce::ThreadPool& calibPool (P& p) { return p.calibPool; }
    static int roomImpulseLength (P& p) { return p.room.getCurrentIRSize(); }
    static bool roomImpulseWaiting (P& p) { return p.roomHandoff.hasWaiting(); }

    static void startCalibration (P& p) { p.startCalibration(); }
    static void applyCalibration (P& p, int gen, double rate, double gain) { p.applyCalibration (gen, rate, gain); }

    // Counts every calibration, queued or still to come, as run, so that nothing waits for one:
    // for a processor whose calibration thread a test holds for good.
    static void countCalibrationsAsRun (P& p) { p.calibrationSettled (std::numeric_limits<int>::max()); }

    // Waits until every queued calibration has run (or been dropped).
    static void waitForCalibration (P& p)
    {
        while (p.calibPool.getNumJobs() > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
};

using Access = hm::ProcessorAccess;

// A saved state blob: "HM1", 0, the text, 0, the flag byte.
inline std::string stateBlob (const std::string& text, unsigned char flag = 0)
{
    std::string b ("HM1");
    b.push_back ('\0');
    b += text;
    b.push_back ('\0');
    b.push_back ((char) flag);
    return b;
}

inline void restore (RumbardProcessor& p, const std::string& bytes)
{
    p.setStateInformation (bytes.data(), (int) bytes.size());
}

inline std::string savedState (RumbardProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.getSize() == 0 ? std::string() : std::string ((const char*) block.getData(), block.getSize());
}
