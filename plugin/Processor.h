#pragma once

#include "LookaheadLimiter.h"
#include "MidiMapping.h"
#include "PageData.h"
#include "RoomConvolution.h"
#include "RoomHandoff.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace hm
{
struct ProcessorAccess; // lets the tests look inside

// The instrument family's audio plug-in: owns the engine and everything around it (the lock that
// serialises engine access, the room reverb, the limiter, the saved state text and the pool that
// runs loudness calibrations). Instantiated once, as Processor<RumbardGlue>.
//
// Threads: processBlock runs on the audio thread; the state pair on any host thread; the editor's
// calls (below) on the message thread; calibrations on calibPool's thread. engineLock guards the
// engine, noteKinds, pendingSyncs, stateJson, hasPageSnapshot, cfg and sampleRate; level, wet,
// roomSize, stateVersion, calibGeneration and calibSettled are atomics; limiter, wetSmoothed,
// wetBuffer and room belong to prepareToPlay and processBlock, which never run at once.
//
// The state pair and prepareToPlay return once the calibration they started has landed (a few
// seconds at most), and so does processBlock when the host renders offline: a bounce or an export
// made at once after a restore is what was heard. Realtime processing never waits.
template <class Glue>
class Processor : public juce::AudioProcessor
{
public:
    using Engine = typename Glue::Engine;

    Processor();
    ~Processor() override;

    const juce::String getName() const override { return Glue::productName; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return Glue::tailSeconds; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    // Defined in editor/, beside the editor they make, so that the processor needs nothing of it.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return Glue::productName; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Replaces the engine with one built for sr and applies the stored state to it.
    void rebuildEngine (double sr);

    // Applies a parsed state (cfg, roomSize, params) to the engine; the caller holds engineLock.
    void applyState (const juce::var& state);

    // Builds the room impulse for the current room length at sr and leaves it in the handoff,
    // from which the audio thread gives it to the room at its next block (at most one impulse
    // every quarter second). Any thread but the audio thread: building allocates.
    void buildRoom (double sr);

    // What the editor asks for, on the message thread; each takes engineLock itself where it
    // touches what the lock guards.

    // A page "engine" message: a configuration (which starts a calibration), parameters, a
    // stroke or a release. A field of the wrong kind takes its default; other types do nothing.
    void applyPageEngineMessage (const juce::var& m);
    // The page's wet gain, and its room length (kept within the usable range; a room is built for
    // a length that moved by more than a millisecond, while the processor has a rate).
    void setWet (float newWet) { wet.store (newWet); }
    void setRoomSeconds (double seconds);
    // The page's snapshot: the state saved from now on, marked as made by the page.
    void storePageSnapshot (const juce::String& text);
    // The engine's frame, and the parameter changes made by MIDI since the last call (moved
    // into syncs, which is cleared first).
    void takeFrame (EngineFrame& frame, std::vector<PendingSync>& syncs);
    // The sample rate and snapshot the page is served with, read together.
    PageSettings getPageSettings();
    // Moves on each time a restored state replaces the page's.
    int getStateVersion() const { return stateVersion.load(); }
    // The output's peak since the last call.
    float takeLevel() { return level.exchange (0.0f); }

private:
    friend struct ProcessorAccess;

    void startCalibration();
    void applyCalibration (int generation, double rate, double gain);
    // The calibration job of this generation has run, whether its result was applied or dropped.
    void calibrationSettled (int generation);
    // Waits, a few seconds at most, until the newest calibration has settled. Never with
    // engineLock held, and never on the audio thread of realtime processing.
    void awaitCalibration();
    void runOutputChain (juce::AudioBuffer<float>& buffer, float* left, float* right, int n);
    void loadRoom (juce::AudioBuffer<float>&& impulse, double rate);
    // Each value of a "params" object to the engine (see setEngineParam); the caller holds
    // engineLock.
    void setEngineParams (const juce::var& params);
    // A parameter to the engine, except the loudness gain "calib", which comes only from the
    // processor's own calibration; the caller holds engineLock.
    void setEngineParam (const juce::String& name, double value);

    // Declaration order is construction order; calibPool is last so that it is destroyed (and its
    // thread stopped) before anything a calibration job touches.
    std::atomic<float> level { 0.0f };
    LookaheadLimiter limiter;
    std::atomic<int> stateVersion { 1 };
    juce::SpinLock engineLock;
    std::unique_ptr<Engine> engine;
    NoteKinds noteKinds;
    double sampleRate = 0;
    std::vector<PendingSync> pendingSyncs;
    juce::String stateJson;
    bool hasPageSnapshot = false;
    juce::var cfg;
    std::atomic<float> wet { 0.2f };
    std::atomic<double> roomSize { 2.6 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetSmoothed;
    RoomConvolution room; // its cost follows the samples given, whatever the host announced
    juce::AudioBuffer<float> wetBuffer;
    RoomHandoff roomHandoff;                    // impulses on their way to room
    std::atomic<double> roomBuiltSeconds { 0 }; // the length buildRoom last built; 0 before the first
    bool roomPrepared = false;                  // after the first prepareToPlay
    int roomLoadGap = 0;                        // samples from one impulse handed to room to the next (audio thread)
    int roomLoadWait = 0;                       // samples still to wait before the next one
    std::atomic<int> calibGeneration { 0 };
    std::atomic<int> calibSettled { 0 }; // the newest generation whose job has run (written under calibMutex)
    std::mutex calibMutex;
    std::condition_variable calibChanged;
    juce::ThreadPool calibPool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};
} // namespace hm
