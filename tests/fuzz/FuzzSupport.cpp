#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fuzz
{
namespace
{
// Occupies the calibration pool's only thread until the pool asks its jobs to stop (the
// processor's destructor does), so that queued calibrations never run. Each one renders two
// seconds of audio, several times an input's whole work in an instrumented build, on another
// thread, where a fault would be reported against a later input; the engine configurations they
// would render are rendered and checked by the targets themselves.
struct CalibrationGate : juce::ThreadPoolJob
{
    CalibrationGate() : juce::ThreadPoolJob ("calibration gate") {}

    JobStatus runJob() override
    {
        while (! shouldExit())
            juce::Thread::sleep (5);
        return jobHasFinished;
    }
};

// Built in start(); gone before static destruction (see there).
juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
RumbardProcessor* shared = nullptr;

void destroyShared()
{
    delete shared;
    shared = nullptr;
    delete juceRuntime;
    juceRuntime = nullptr;
}
} // namespace

void fail (const std::string& what)
{
    std::fprintf (stderr, "\n*** fuzz check failed: %s\n", what.c_str());
    std::fflush (stderr);
    std::abort();
}

RumbardProcessor& start (void (*warmUp) (RumbardProcessor&))
{
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    shared = new RumbardProcessor();
    Access::waitForCalibration (*shared);
    Access::calibPool (*shared).addJob (new CalibrationGate(), true);
    Access::countCalibrationsAsRun (*shared); // a restore or prepareToPlay would wait for them
    shared->prepareToPlay (RATE, BLOCK);
    reset (*shared);
    if (warmUp != nullptr)
        warmUp (*shared);
    reset (*shared);
    shared->buildRoom (RATE); // the warm-up may have changed the room

    // libFuzzer ends a timed run with exit(). JUCE counts the live objects of each class in a
    // function-local static and complains about any still alive when that static goes. The
    // counters the processor's members use exist by now, after the warm-up; a handler registered
    // after them runs before they are destroyed.
    std::atexit (destroyShared);
    return *shared;
}

void reset (RumbardProcessor& p, double roomSeconds)
{
    char room[64];
    std::snprintf (room, sizeof room, "{\"roomSize\":%.17g}", roomSeconds);
    restore (p, stateBlob (room));
    restore (p, stateBlob (RumbardGlue::DEFAULT_STATE_JSON));
    p.rebuildEngine (RATE);
    Access::calibPool (p).removeAllJobs (false, 0); // the queued calibrations; the gate stays
    Access::pendingSyncs (p).clear();
    Access::level (p).store (0.0f);
}

float renderAndCheck (RumbardProcessor& p, int blocks, int note)
{
    juce::AudioBuffer<float> buffer (2, BLOCK);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0 && note >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note & 127, (juce::uint8) 100), 0);
        buffer.clear();
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < BLOCK; ++i)
            {
                const float v = buffer.getSample (ch, i);
                if (! std::isfinite (v) || std::abs (v) > LookaheadLimiter::CEILING)
                    fail ("sample " + std::to_string (v) + " in block " + std::to_string (b) + ", channel "
                          + std::to_string (ch) + ", index " + std::to_string (i));
                peak = std::max (peak, std::abs (v));
            }
    }
    return peak;
}

void checkStillPlays (RumbardProcessor& p)
{
    check (renderAndCheck (p, 2, 36) > 1.0e-4f, "a reset processor plays no sound for a stroke");
}

bool isValidUtf8 (const std::uint8_t* s, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const auto c = s[i];
        int extra;
        std::uint32_t cp, min;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0)
        {
            extra = 1;
            cp = c & 0x1fu;
            min = 0x80;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            extra = 2;
            cp = c & 0x0fu;
            min = 0x800;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            extra = 3;
            cp = c & 0x07u;
            min = 0x10000;
        }
        else
            return false;

        if (i + (size_t) extra >= size)
            return false; // cut short
        for (int k = 1; k <= extra; ++k)
        {
            const auto d = s[i + (size_t) k];
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3fu);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

bool overflowsJuceNumberReader (const std::uint8_t* s, size_t size)
{
    size_t digits = 0;
    bool exponent = false;
    for (size_t i = 0; i < size; ++i)
    {
        const auto c = s[i];
        if (c >= '0' && c <= '9')
        {
            if (++digits >= 19 || (exponent && digits >= 10))
                return true;
            continue;
        }
        const bool sign = (c == '+' || c == '-') && i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E');
        exponent = c == 'e' || c == 'E' || sign;
        digits = 0;
    }
    return false;
}

unsigned hashOf (const std::uint8_t* data, size_t size)
{
    unsigned h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}
} // namespace fuzz
