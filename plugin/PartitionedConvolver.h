#pragma once

#include "FftPlans.h"

#include <cstdint>
#include <memory>
#include <vector>

// One channel of zero-latency convolution with a long impulse, in partitions that grow with
// their distance from the start. A room's impulse runs to hundreds of thousands of taps: one
// partition size for all of it is either cheap per tap and late (large blocks) or quick and costly
// per tap (small blocks). Here:
//   - the first HEAD taps are applied sample by sample, so the output has no latency;
//   - then levels of uniform partitions in the frequency domain: blocks of HEAD samples over the
//     next few hundred taps, and from there blocks GROWTH times larger per level, each level
//     starting where its block's results are first needed (two of its blocks less one HEAD in);
//   - the work of a level's block (forward transform, multiply-adds, inverse transform) is spread
//     over the HEAD-sample ticks until its result is due, so no call carries a large level alone.
// The bookkeeping runs on the convolver's own clock in ticks of HEAD samples, so the output does
// not depend on how the input is cut into calls.
namespace hm
{
class PartitionedConvolver
{
public:
    static constexpr int HEAD = 64;
    static constexpr int GROWTH = 4;
    static constexpr int LARGEST_BLOCK = 16384;

    PartitionedConvolver();
    ~PartitionedConvolver();
    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    // Off the audio thread: takes the impulse (copied) and makes everything processing needs.
    void setImpulse (const float* impulse, int length);
    int getImpulseLength() const noexcept { return length; }

    // Silence in the history and in every result still to come.
    void reset() noexcept;

    // Any number of samples; output may be the input. Allocates nothing.
    void process (const float* input, float* output, int numSamples) noexcept;

private:
    struct Level;
    void tick() noexcept;
    void runSteps (Level&, int step) noexcept;

    int length = 0;
    std::vector<float> headTaps;  // the first HEAD taps, reversed, zero beyond the impulse
    std::vector<float> headInput; // HEAD - 1 older samples, the current tick's, room for reads past it
    int tickPosition = 0;         // samples of the current tick taken so far
    std::int64_t ticks = 0;       // ticks completed

    std::vector<std::unique_ptr<Level>> levels;
    struct Aligned;
    std::unique_ptr<Aligned> inputRing, outputRing; // power-of-two rings by absolute sample time
    int inputMask = 0, outputMask = 0;
};
} // namespace hm
