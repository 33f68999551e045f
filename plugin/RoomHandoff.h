#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Carries a newly built room impulse from the thread that built it to the thread that processes
// the room. The room takes new impulses through a one-slot mailbox that only its processing side
// may fill, so impulses are handed over only where processing runs: on the audio thread while it
// plays, or in prepareToPlay while it does not. Moving the buffer allocates nothing.
class RoomHandoff
{
public:
    // Any thread. A newer impulse replaces one still waiting (freed on the poster's thread).
    void post (juce::AudioBuffer<float>&& impulse, double sampleRate)
    {
        juce::AudioBuffer<float> replaced;
        {
            const juce::SpinLock::ScopedLockType lock (mutex);
            replaced = std::move (pending);
            pending = std::move (impulse);
            pendingRate = sampleRate;
            waiting = true;
        }
    }

    // Audio thread: never waits. Hands a waiting impulse to load (buffer, rate) and reports
    // whether there was one.
    template <typename Load>
    bool take (Load&& load)
    {
        const juce::SpinLock::ScopedTryLockType lock (mutex);
        return lock.isLocked() && handOver (load);
    }

    // While processing is stopped: waits for the lock.
    template <typename Load>
    bool takeWaiting (Load&& load)
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        return handOver (load);
    }

    // Any thread: whether an impulse is waiting to be taken.
    bool hasWaiting() const
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        return waiting;
    }

private:
    template <typename Load>
    bool handOver (Load& load)
    {
        if (! waiting)
            return false;
        waiting = false;
        load (std::move (pending), pendingRate);
        return true;
    }

    juce::SpinLock mutex;
    juce::AudioBuffer<float> pending;
    double pendingRate = 0;
    bool waiting = false;
};
