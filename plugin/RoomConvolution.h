#pragma once

#include "PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <mutex>
#include <thread>

// The room reverb's stereo convolution: each channel's impulse through its own
// PartitionedConvolver, with new impulses made ready on a loader thread of its own and changed
// over to on the audio thread with a 50 ms linear crossfade from the room in use.
//
// Threads: prepare, takeImpulseWhileStopped and the destructor while processing is stopped;
// canTakeImpulse, takeImpulse and process on the audio thread (or while stopped); the loader
// builds rooms. The audio thread allocates, frees and waits for nothing: it passes impulses to
// the loader through a one-slot mailbox, takes built rooms from an atomic slot and gives rooms it
// has finished with back through another, which the loader empties.
namespace hm
{
class RoomConvolution
{
public:
    RoomConvolution();
    ~RoomConvolution();

    // While stopped: the impulse the next prepare builds (a newer one replaces it).
    void takeImpulseWhileStopped (juce::AudioBuffer<float>&& impulse, double impulseRate);
    // Builds the room for `rate` from the newest impulse here and below, at once; until the first
    // impulse, the room passes its input unchanged. Ends any crossfade and forgets what played.
    void prepare (double rate);

    // Audio thread: whether takeImpulse would take an impulse now.
    bool canTakeImpulse() const noexcept;
    // Audio thread, only when canTakeImpulse(): moves the impulse to the loader.
    void takeImpulse (juce::AudioBuffer<float>&& impulse, double impulseRate) noexcept;

    // Audio thread, after prepare: replaces both channels with the room's output.
    void process (float* left, float* right, int numSamples) noexcept;

    // The length of the impulse in use (the newer one during a crossfade); 0 before prepare.
    int getCurrentIRSize() const noexcept;

private:
    struct Room;
    Room* build (const juce::AudioBuffer<float>& impulse, double impulseRate, double rate) const;
    void load();

    static constexpr int CHUNK = 256; // samples mixed at a time during a crossfade
    static constexpr double CROSSFADE_SECONDS = 0.05;

    // The loader's side, under `factory`.
    std::mutex factory;
    juce::AudioBuffer<float> newestImpulse;
    double newestImpulseRate = 0;
    double preparedRate = 0;

    // Audio thread -> loader.
    juce::AudioBuffer<float> mailbox;
    double mailboxRate = 0;
    std::atomic<bool> mailboxFull { false };
    std::atomic<Room*> ready { nullptr };   // loader -> audio thread
    std::atomic<Room*> retired { nullptr }; // audio thread -> loader, which frees it

    // The audio thread's side.
    Room* current = nullptr;
    Room* previous = nullptr;
    bool fading = false;
    juce::LinearSmoothedValue<float> fade;
    juce::AudioBuffer<float> fadeScratch { 2, CHUNK };

    std::atomic<bool> quit { false };
    std::thread loader;
};
} // namespace hm
