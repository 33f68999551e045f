#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// What a deliverable played, block by block, as it was rendered or captured: each block's peak,
// the offset of its first sample above the onset threshold, and the wall-clock time (in ms of
// juce::Time::getMillisecondCounterHiRes) at which it became known. One thread appends, any other
// reads: the storage is allocated up front and the count is published after each block.
namespace deliverables
{
class AudioTimeline
{
public:
    static constexpr float silence = 1.0e-5f; // below this a block counts as silent
    static constexpr float onset = 1.0e-3f;   // the first sample above this starts a sound
    static constexpr float settled = 0.02f;   // a tail this low lets a new stroke stand out

    AudioTimeline (int blockFrames, double sampleRate, double seconds);

    // Called by the writer with one block of blockFrames frames.
    void add (const float* const* channels, int numChannels);
    void addInterleaved (const float* frames, int numChannels);

    int blockFrames() const noexcept { return frames; }
    double sampleRate() const noexcept { return rate; }
    int size() const noexcept { return count.load (std::memory_order_acquire); }
    bool full() const noexcept { return size() >= (int) peaks.size(); }

    // The first block that became known at or after the time (size() when none has yet).
    int blockAtOrAfter (double timeMs) const;
    double timeOf (int block) const { return times[(size_t) block]; }

    // Largest block peak of [from, to), 0 when empty.
    float peak (int from, int to) const;

    // True when the last `blocks` blocks all stayed below the level (a stroke's tail has died
    // down far enough for the next stroke to stand out).
    bool quiet (float level, int blocks = 8) const
    {
        return size() >= blocks && peak (size() - blocks, size()) < level;
    }

    // The sample (counted from the first block) where the first sound at or after block from
    // starts: a block whose peak is above both the onset threshold and `factor` times the largest
    // peak of the `before` blocks in front of from (so a new stroke is told from a dying tail).
    std::optional<std::int64_t> soundAfter (int from, float factor = 1.0f, int before = 0) const;

private:
    void finishBlock (float blockPeak, int firstLoud);

    int frames;
    double rate;
    std::vector<float> peaks;
    std::vector<int> firstLoud;
    std::vector<double> times;
    std::atomic<int> count { 0 };
};
} // namespace deliverables
