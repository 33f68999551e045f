// When the loudness calibration is waited for: a restore and an activation return with the
// measured loudness in place, an offline block waits for a new configuration's, a realtime block
// never waits, and no wait lasts past its bound or stops the others. The calibration thread is
// held on purpose, as a busy machine holds it.

#include <ProcessorAccess.h>

#include <Calibration.h>
#include <LoudnessDrums.h>
#include <VarReaders.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
// Holds the calibration thread until opened: a measurement queued meanwhile starts only after.
class HeldCalibration
{
public:
    explicit HeldCalibration (RumbardProcessor& p) : opened (std::make_shared<juce::WaitableEvent> (true))
    {
        Access::calibPool (p).addJob ([o = opened] { o->wait(); });
    }
    ~HeldCalibration()
    {
        opened->signal();
        if (opener.joinable())
            opener.join();
    }
    // Opens it from another thread, a while from now.
    void openSoon()
    {
        opener = std::thread (
            [o = opened]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (60));
                o->signal();
            });
    }

private:
    std::shared_ptr<juce::WaitableEvent> opened;
    std::thread opener;
};

// The two drums furthest apart in loudness.
const LoudnessDrum DRUMS[] = { LOUDNESS_DRUMS[0], LOUDNESS_DRUMS[1] };

std::string drumBlob (const LoudnessDrum& drum)
{
    return stateBlob (std::string (R"({"cfg":)") + drum.cfg + R"(,"params":{"room":0.25}})", 1);
}

double measured (const LoudnessDrum& drum, double rate)
{
    return hm::measureCalibration (hm::configFromVar (juce::JSON::parse (drum.cfg)), rate);
}

juce::var configMessage (const LoudnessDrum& drum)
{
    return juce::JSON::parse (juce::String (R"({"type":"config","cfg":)") + drum.cfg + "}");
}

// A stroke at the first sample and 0.2 s after it, left channel then right.
std::vector<float> playNote (RumbardProcessor& p, double rate)
{
    constexpr int block = 256;
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    for (int at = 0; at < (int) (0.2 * rate); at += block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (at == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
    }
    return out;
}
} // namespace

// A note played at once after a restore and an activation, with the measurement held back, is the
// note played after waiting for it; so after a rate change, which measures the rebuilt engine.
TEST (CalibrationWait, RestoreAndActivationReturnWithTheirLoudness)
{
    for (const auto& drum : DRUMS)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const double restored = measured (drum, 48000), activated = measured (drum, rate);
            for (const bool offline : { false, true })
            {
                const auto where = std::string (drum.name) + " at " + std::to_string ((int) rate)
                    + (offline ? " offline" : " realtime");
                RumbardProcessor p, reference;
                p.setNonRealtime (offline);
                reference.setNonRealtime (offline);

                restore (reference, drumBlob (drum));
                Access::waitForCalibration (reference);
                reference.prepareToPlay (rate, 256);
                Access::waitForCalibration (reference);

                // Each hold ends only after the call under test has returned.
                {
                    HeldCalibration held (p);
                    held.openSoon();
                    restore (p, drumBlob (drum));
                    EXPECT_EQ (Access::engine (p).params.calib, restored) << where;
                }
                HeldCalibration held (p);
                held.openSoon();
                p.prepareToPlay (rate, 256);
                EXPECT_EQ (Access::engine (p).params.calib, activated) << where;
                EXPECT_TRUE (playNote (p, rate) == playNote (reference, rate)) << where;
            }
        }
}

// Offline (a bounce or an export), a block after the page's new drum waits for its loudness.
// In realtime it plays at once with the loudness there is, and the new one lands later.
TEST (CalibrationWait, OfflineBlocksWaitForANewConfigurationRealtimeBlocksDoNot)
{
    const auto& drum = DRUMS[0];
    for (const bool offline : { false, true })
    {
        RumbardProcessor p, reference;
        for (auto* q : { &p, &reference })
        {
            q->setNonRealtime (offline);
            q->prepareToPlay (48000, 256);
        }
        const double before = Access::engine (p).params.calib;
        reference.applyPageEngineMessage (configMessage (drum));
        Access::waitForCalibration (reference);

        HeldCalibration held (p);
        p.applyPageEngineMessage (configMessage (drum)); // returns at once
        if (offline)
        {
            held.openSoon();
            EXPECT_TRUE (playNote (p, 48000) == playNote (reference, 48000));
            EXPECT_EQ (Access::engine (p).params.calib, measured (drum, 48000));
        }
        else
        {
            const auto start = std::chrono::steady_clock::now();
            playNote (p, 48000);
            EXPECT_LT (std::chrono::steady_clock::now() - start, hm::CALIB_WAIT) << "a realtime block waited";
            EXPECT_EQ (Access::engine (p).params.calib, before);
        }
    }
}

// A measurement that does not come in time: the restore goes on without it, and it lands later.
TEST (CalibrationWait, ARestoreWaitsNoLongerThanItsBound)
{
    const auto& drum = DRUMS[1];
    RumbardProcessor p;
    Access::waitForCalibration (p);
    const double before = Access::engine (p).params.calib;
    {
        HeldCalibration held (p);
        restore (p, drumBlob (drum));
        EXPECT_EQ (Access::stateVersion (p), 2);
        EXPECT_EQ (Access::engine (p).cfg.size, 60.0);
        EXPECT_EQ (Access::engine (p).params.calib, before);
    }
    Access::waitForCalibration (p);
    EXPECT_EQ (Access::engine (p).params.calib, measured (drum, 48000));
}

// Restores on a host thread, the page's drums on the message thread and offline blocks on the
// audio thread, all at once: each wait ends, and the newest drum's loudness is the one in place.
TEST (CalibrationWait, WaitsOnSeveralThreadsAllEnd)
{
    RumbardProcessor p;
    p.setNonRealtime (true);
    p.prepareToPlay (48000, 256);
    std::atomic<bool> done { false };
    std::thread host (
        [&]
        {
            for (int i = 0; i < 12; ++i)
                restore (p, drumBlob (DRUMS[i % 2]));
        });
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! done)
                p.processBlock (buffer, midi);
        });
    for (int i = 0; i < 12; ++i)
        p.applyPageEngineMessage (configMessage (DRUMS[(i + 1) % 2]));
    host.join();
    p.applyPageEngineMessage (configMessage (DRUMS[0]));
    done = true;
    audio.join();
    Access::waitForCalibration (p);
    EXPECT_EQ (Access::engine (p).params.calib, measured (DRUMS[0], 48000));
}
