/*
 * Impulses reach the room along one path: takeImpulse fills the mailbox on the audio thread, and
 * the loader polls every 10 ms under `factory`, moving the mailbox into newestImpulse and, once a
 * rate is prepared, building a Room into `ready`. process swaps a ready room in, crossfades from
 * the old one and hands the old one back through `retired` for the loader to delete. prepare
 * bypasses the loader and builds at once under the same mutex, so the two never build together.
 */
#include "RoomConvolution.h"

#include <chrono>

namespace hm
{
// Both convolvers hold the same taps when the impulse is mono; impulseLength is what
// getCurrentIRSize reports.
struct RoomConvolution::Room
{
    PartitionedConvolver channel[2];
    int impulseLength = 0;
};

// The loader thread starts here and runs load until the destructor sets quit.
RoomConvolution::RoomConvolution() : loader ([this] { load(); }) {}

RoomConvolution::~RoomConvolution()
{
    // The loader is joined before any room is freed, so it cannot be building into `ready` or
    // deleting `retired` at the same time.
    quit.store (true);
    loader.join();
    delete ready.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete previous;
    delete current;
}

// Resampling example: an 88200-sample impulse made at 44100 Hz, played at 48000 Hz, gives ratio
// 0.91875 and round(88200 / 0.91875) = 96000 taps, each scaled by 0.91875 because the same second
// of sound now spans more samples.
RoomConvolution::Room* RoomConvolution::build (const juce::AudioBuffer<float>& impulse, double impulseRate,
                                               double rate) const
{
    // An impulse made for another rate is resampled to this one, and its level kept per second
    // of sound rather than per sample. Nothing (no impulse yet, or an empty one) passes the input.
    juce::AudioBuffer<float> taps;
    // A single unit tap convolves to the input itself.
    if (impulse.getNumSamples() == 0 || impulse.getNumChannels() == 0)
    {
        taps.setSize (1, 1);
        taps.setSample (0, 0, 1.0f);
    }
    else if (impulseRate > 0 && rate > 0 && impulseRate != rate)
    {
        const double ratio = impulseRate / rate;
        const int length = juce::jmax (1, juce::roundToInt (impulse.getNumSamples() / ratio));
        // The memory source takes a non-const buffer, so it reads a copy and the caller's impulse
        // stays untouched.
        juce::AudioBuffer<float> source (impulse);
        juce::MemoryAudioSource memory (source, false);
        juce::ResamplingAudioSource resampler (&memory, false, source.getNumChannels());
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (length, impulseRate);
        taps.setSize (source.getNumChannels(), length);
        resampler.getNextAudioBlock ({ &taps, 0, length });
        taps.applyGain ((float) ratio);
    }
    else
        taps.makeCopyOf (impulse);

    auto* room = new Room;
    room->impulseLength = taps.getNumSamples();
    // A one-channel impulse feeds both sides, through jmin picking channel 0 for the right.
    for (int ch = 0; ch < 2; ++ch)
        room->channel[ch].setImpulse (taps.getReadPointer (juce::jmin (ch, taps.getNumChannels() - 1)),
                                      taps.getNumSamples());
    return room;
}

// A room built while an earlier one still waits in `ready` replaces it, and the unclaimed one is
// deleted. Before the first prepare (preparedRate 0) nothing is built, but the impulse is kept for
// prepare.
void RoomConvolution::load()
{
    while (! quit.load())
    {
        {
            const std::lock_guard<std::mutex> lock (factory);
            if (mailboxFull.load (std::memory_order_acquire))
            {
                newestImpulse = std::move (mailbox);
                newestImpulseRate = mailboxRate;
                mailbox = {};
                mailboxFull.store (false, std::memory_order_release);
                if (preparedRate > 0)
                    delete ready.exchange (build (newestImpulse, newestImpulseRate, preparedRate));
            }
        }
        // Retired rooms are freed outside the lock, so a long prepare does not hold them back.
        delete retired.exchange (nullptr);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

// Any impulse still in the mailbox is older than this one and is dropped.
void RoomConvolution::takeImpulseWhileStopped (juce::AudioBuffer<float>&& impulse, double impulseRate)
{
    const std::lock_guard<std::mutex> lock (factory);
    newestImpulse = std::move (impulse);
    newestImpulseRate = impulseRate;
    mailbox = {};
    mailboxFull.store (false);
}

// Draining the mailbox first makes the room built here the newest impulse, not one a later load
// would override.
void RoomConvolution::prepare (double rate)
{
    const std::lock_guard<std::mutex> lock (factory);
    if (mailboxFull.load())
    {
        newestImpulse = std::move (mailbox);
        newestImpulseRate = mailboxRate;
        mailbox = {};
        mailboxFull.store (false);
    }
    delete ready.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete previous;
    delete current;
    previous = nullptr;
    preparedRate = rate;
    current = build (newestImpulse, newestImpulseRate, rate);
    fading = false;
    // The fade is parked at 1 so the first swap in process starts from the old room at full share.
    fade.reset (rate, CROSSFADE_SECONDS);
    fade.setCurrentAndTargetValue (1.0f);
}

bool RoomConvolution::canTakeImpulse() const noexcept
{
    return ! mailboxFull.load (std::memory_order_acquire);
}

void RoomConvolution::takeImpulse (juce::AudioBuffer<float>&& impulse, double impulseRate) noexcept
{
    jassert (canTakeImpulse());
    // The mailbox is empty (moved from by the loader), so nothing is freed here.
    mailbox = std::move (impulse);
    mailboxRate = impulseRate;
    mailboxFull.store (true, std::memory_order_release);
}

int RoomConvolution::getCurrentIRSize() const noexcept
{
    return current != nullptr ? current->impulseLength : 0;
}

// The old room is retired before a ready one is looked at, and a new room comes in only while no
// previous one is held, so the audio side never owns more than two rooms. If the loader has not
// yet emptied `retired`, the old room stays, and `ready` waits for a later block.
void RoomConvolution::process (float* left, float* right, int numSamples) noexcept
{
    if (current == nullptr)
        return;

    // A finished crossfade's old room goes back to the loader, once the slot is free; only then
    // may a newer room come in.
    if (previous != nullptr && ! fading && retired.load() == nullptr)
    {
        retired.store (previous);
        previous = nullptr;
    }
    if (previous == nullptr)
        if (auto* next = ready.exchange (nullptr))
        {
            previous = current;
            current = next;
            fading = true;
            fade.setCurrentAndTargetValue (1.0f);
            fade.setTargetValue (0.0f);
        }

    float* channels[2] = { left, right };
    // Chunks of CHUNK samples keep each crossfade pass within fadeScratch.
    for (int start = 0; start < numSamples; start += CHUNK)
    {
        const int n = juce::jmin (CHUNK, numSamples - start);
        if (! fading)
        {
            for (int ch = 0; ch < 2; ++ch)
                current->channel[ch].process (channels[ch] + start, channels[ch] + start, n);
            continue;
        }

        // The old room's share falls from 1 to 0 sample by sample while the new one's rises.
        for (int ch = 0; ch < 2; ++ch)
        {
            float* io = channels[ch] + start;
            float* old = fadeScratch.getWritePointer (ch);
            // The old room reads the dry input into scratch before the new room overwrites the
            // same samples in place; the reverse order would feed it wet sound.
            previous->channel[ch].process (io, old, n);
            current->channel[ch].process (io, io, n);
        }
        float* oldLeft = fadeScratch.getWritePointer (0);
        float* oldRight = fadeScratch.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            // At 48 kHz the 50 ms fade is 2400 steps, about ten chunks of 256, with g falling from
            // 1 to 0.
            const float g = fade.getNextValue();
            left[start + i] = left[start + i] * (1.0f - g) + oldLeft[i] * g;
            right[start + i] = right[start + i] * (1.0f - g) + oldRight[i] * g;
        }
        // Once the fade ends, the remaining chunks take the plain path, and the old room is
        // retired at the start of the next call.
        fading = fade.isSmoothing();
    }
}
} // namespace hm
