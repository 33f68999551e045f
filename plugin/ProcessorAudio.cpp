// The audio callback and its preparation: the MIDI walk and engine render under engineLock, then,
// without the lock, mono fold, room, smoothed wet mix, trim, look-ahead limiter and meter.

#include "Processor.h"

#include <HostLimits.h>

namespace hm
{
namespace
{
constexpr float MONO_FOLD = 0.5f;
constexpr float TRIM = 0.5495409f; // -5.2 dB
constexpr double WET_RAMP_SECONDS = 0.03;
// The room's loader builds every impulse it is handed, and each change plays two rooms through a
// 50 ms crossfade; handing it at most one in this time keeps a burst of room changes (restores,
// room-length messages) from doing that over and over. The newest impulse waits in the handoff.
constexpr double ROOM_LOAD_GAP_SECONDS = 0.25;

void raiseToAtLeast (std::atomic<float>& value, float peak) noexcept
{
    auto current = value.load();
    while (current < peak && ! value.compare_exchange_weak (current, peak))
    {}
}
} // namespace

template <class Glue>
void Processor<Glue>::prepareToPlay (double newRate, int maximumExpectedSamplesPerBlock)
{
    const double sr = usableSampleRate (newRate);
    if (sr != sampleRate)
        rebuildEngine (sr);

    const int blk = juce::jlimit (1, MAX_PREPARED_BLOCK, maximumExpectedSamplesPerBlock);

    // The new impulse goes in before the room is prepared, so that it is the one heard from the
    // first block on (prepare builds the room from the impulse given last).
    buildRoom (sr);
    roomHandoff.takeWaiting ([this] (juce::AudioBuffer<float>&& impulse, double rate)
                             { room.takeImpulseWhileStopped (std::move (impulse), rate); });
    room.prepare (sr);
    roomPrepared = true;
    roomLoadGap = (int) (ROOM_LOAD_GAP_SECONDS * sr);
    roomLoadWait = 0;

    wetBuffer.setSize (2, blk, false, false, false);
    wetSmoothed.reset (sr, WET_RAMP_SECONDS);
    wetSmoothed.setCurrentAndTargetValue (usableWet (wet.load()));
    limiter.prepare (sr);
    setLatencySamples (limiter.lookahead);

    // The engine's loudness (measured anew after a rebuild, or still on its way after a restore)
    // is in place before the first block.
    awaitCalibration();
}

template <class Glue>
void Processor<Glue>::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // Rendering offline, a block may wait for the loudness of a configuration that has just
    // changed (a page's new drum during an export); a realtime block never waits.
    if (isNonRealtime())
        awaitCalibration();

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (wetBuffer.getNumChannels() < 2 || wetBuffer.getNumSamples() < n)
        wetBuffer.setSize (2, juce::jmax (1, n), false, false, true);

    // With one output channel the engine's right channel goes to scratch; with none (a host that
    // disabled the bus) the engine still runs, so that strokes and time go on.
    float* left = channels > 0 ? buffer.getWritePointer (0) : wetBuffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : wetBuffer.getWritePointer (1);

    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        renderWithMidi (midi, { *engine, noteKinds, pendingSyncs }, left, right, n);
    }

    midi.clear();
    if (channels > 0)
        runOutputChain (buffer, left, channels > 1 ? right : nullptr, n);
}

template <class Glue>
void Processor<Glue>::runOutputChain (juce::AudioBuffer<float>& buffer, float* left, float* right, int n)
{
    if (right == nullptr)
    {
        const float* scratch = wetBuffer.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            left[i] = (left[i] + scratch[i]) * MONO_FOLD;
    }

    wetSmoothed.setTargetValue (usableWet (wet.load()));

    // The room is fed the dry signal and replaces it in wetBuffer.
    if (n > 0)
    {
        wetBuffer.copyFrom (0, 0, left, n);
        wetBuffer.copyFrom (1, 0, right != nullptr ? right : left, n);
    }
    if (roomLoadWait > 0)
        roomLoadWait -= n;
    else if (room.canTakeImpulse()
             && roomHandoff.take ([this] (juce::AudioBuffer<float>&& impulse, double rate)
                                  { loadRoom (std::move (impulse), rate); }))
        roomLoadWait = roomLoadGap;
    if (roomPrepared)
        room.process (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);

    const float* wet0 = wetBuffer.getReadPointer (0);
    const float* wet1 = wetBuffer.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float g = wetSmoothed.getNextValue();
        left[i] = (wet0[i] * g + left[i]) * TRIM;
        if (right != nullptr)
            right[i] = (g * wet1[i] + right[i]) * TRIM;
    }

    limiter.process (left, right, n);

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, std::abs (left[i]));
    if (right != nullptr)
        for (int i = 0; i < n; ++i)
            peak = juce::jmax (peak, std::abs (right[i]));
    raiseToAtLeast (level, peak);

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);
}

} // namespace hm
