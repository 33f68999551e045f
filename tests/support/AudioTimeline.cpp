/*
 * Records, for each fixed-size block of audio a single writer thread passes in, the block's peak,
 * the frame of its first sample above the onset level and the wall-clock time it arrived, so
 * readers on other threads can look for sounds by time or by loudness. Both add and addInterleaved
 * scan a block and hand the result to finishBlock. finishBlock fills the next slot of vectors
 * sized in the constructor and then publishes the new count. The readers (blockAtOrAfter, peak,
 * soundAfter) look only at the first size() slots.
 */
#include "AudioTimeline.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace deliverables
{
AudioTimeline::AudioTimeline (int blockFrames, double sampleRate, double seconds)
    : frames (blockFrames), rate (sampleRate)
{
    // Rounded up so a partial last block still has a slot: 1 s at 48000 Hz in 512-frame blocks is
    // 93.75, so 94 blocks.
    const auto blocks = (size_t) std::ceil (seconds * sampleRate / blockFrames);
    peaks.resize (blocks);
    firstLoud.resize (blocks);
    times.resize (blocks);
}

void AudioTimeline::add (const float* const* channels, int numChannels)
{
    float blockPeak = 0.0f;
    int first = -1;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float v = std::abs (channels[ch][i]);
            // A non-finite sample counts as the loudest possible, so it cannot pass as silence.
            const float m = std::isfinite (v) ? v : 1.0e9f;
            blockPeak = std::max (blockPeak, m);
            // first is a frame index, not a sample index, so the first channel to cross the onset
            // fixes it for all channels; it stays -1 when no frame does.
            if (first < 0 && m > onset)
                first = i;
        }
    finishBlock (blockPeak, first);
}

void AudioTimeline::addInterleaved (const float* data, int numChannels)
{
    float blockPeak = 0.0f;
    int first = -1;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float v = std::abs (data[i * numChannels + ch]);
            const float m = std::isfinite (v) ? v : 1.0e9f;
            blockPeak = std::max (blockPeak, m);
            if (first < 0 && m > onset)
                first = i;
        }
    finishBlock (blockPeak, first);
}

void AudioTimeline::finishBlock (float blockPeak, int first)
{
    // Once every slot is filled, further blocks are dropped and the count stays at the capacity.
    const int n = count.load (std::memory_order_relaxed);
    if (n >= (int) peaks.size())
        return;
    peaks[(size_t) n] = blockPeak;
    firstLoud[(size_t) n] = first;
    times[(size_t) n] = juce::Time::getMillisecondCounterHiRes();
    // The release store comes after the slot is written, so a reader whose acquire in size() sees
    // n + 1 also sees block n's values.
    count.store (n + 1, std::memory_order_release);
}

int AudioTimeline::blockAtOrAfter (double timeMs) const
{
    const int n = size();
    for (int i = 0; i < n; ++i)
        if (times[(size_t) i] >= timeMs)
            return i;
    return n;
}

float AudioTimeline::peak (int from, int to) const
{
    float p = 0.0f;
    for (int i = std::max (0, from); i < std::min (to, size()); ++i)
        p = std::max (p, peaks[(size_t) i]);
    return p;
}

std::optional<std::int64_t> AudioTimeline::soundAfter (int from, float factor, int before) const
{
    // With before = 0 the range is empty and peak gives 0, so the floor is just onset.
    const float floor = std::max (onset, factor * peak (from - before, from));
    const int n = size();
    for (int i = std::max (0, from); i < n; ++i)
        if (peaks[(size_t) i] > floor && firstLoud[(size_t) i] >= 0)
            return (std::int64_t) i * frames + firstLoud[(size_t) i];
    return std::nullopt;
}
} // namespace deliverables
