#include "PartitionedConvolver.h"

#include "PerArch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hm
{
namespace
{
// acc += x * h over `bins` complex values held as split real and imaginary arrays.
RUMBARD_PER_ARCH
void multiplyAdd (float* __restrict ar, float* __restrict ai, const float* __restrict xr, const float* __restrict xi,
                  const float* __restrict hr, const float* __restrict hi, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
        ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
}

// out[j] = sum over k of taps[k] * window[j + k], for j below count (at most HEAD).
RUMBARD_PER_ARCH
void directHead (const float* __restrict taps, const float* __restrict window, float* __restrict out,
                 int count) noexcept
{
    constexpr int head = PartitionedConvolver::HEAD;
    float sum[head] = {};
    for (int k = 0; k < head; ++k)
    {
        const float tap = taps[k];
        for (int j = 0; j < head; ++j)
            sum[j] += tap * window[j + k];
    }
    std::memcpy (out, sum, sizeof (float) * (size_t) count);
}

void splitSpectrum (const float* interleaved, float* re, float* im, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        re[k] = interleaved[2 * k];
        im[k] = interleaved[2 * k + 1];
    }
}

void joinSpectrum (const float* re, const float* im, float* interleaved, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        interleaved[2 * k] = re[k];
        interleaved[2 * k + 1] = im[k];
    }
}
} // namespace

// Zeroed floats on FFT_ALIGNMENT-byte boundaries, as FFTW's plans expect.
struct PartitionedConvolver::Aligned
{
    explicit Aligned (int n) : size (n), data ((float*) std::aligned_alloc (FFT_ALIGNMENT, roundedBytes (n)))
    {
        clear();
    }
    ~Aligned() { std::free (data); }
    Aligned (const Aligned&) = delete;
    Aligned& operator= (const Aligned&) = delete;

    void clear() noexcept { std::memset (data, 0, sizeof (float) * (size_t) size); }
    static size_t roundedBytes (int n)
    {
        const size_t bytes = sizeof (float) * (size_t) std::max (n, 1);
        return (bytes + FFT_ALIGNMENT - 1) / FFT_ALIGNMENT * FFT_ALIGNMENT;
    }

    int size;
    float* data;
};

// One level: `parts` partitions of `block` taps from tap `offset` on, convolved by overlap-save
// with transforms of 2 * block. Its spectra are kept `stride` floats apart (block + 1 bins,
// rounded up to keep every spectrum aligned).
struct PartitionedConvolver::Level
{
    Level (int blockIn, int offsetIn, int partsIn)
        : block (blockIn),
          offset (offsetIn),
          parts (partsIn),
          steps (blockIn / HEAD),
          stride ((blockIn + 1 + 15) / 16 * 16),
          plan (&realFftPlan (2 * blockIn)),
          filterRe (parts * stride),
          filterIm (parts * stride),
          inputRe (parts * stride),
          inputIm (parts * stride),
          accRe (stride),
          accIm (stride),
          time (2 * blockIn),
          spectrum (2 * blockIn + 2)
    {
        // The block's work in order: forward transform, one multiply-add per partition, inverse
        // transform. Each unit goes to the tick where its share of the weighted work begins; a
        // transform weighs about as much as log2 (size) / 2 partitions.
        const double transform = std::log2 (2.0 * block) / 2.0;
        const double total = 2 * transform + parts;
        std::vector<int> stepOfUnit;
        double begins = 0;
        for (int unit = 0; unit <= parts + 1; ++unit)
        {
            stepOfUnit.push_back (std::min (steps - 1, (int) std::floor (begins * steps / total)));
            begins += unit == 0 || unit == parts + 1 ? transform : 1.0;
        }
        for (int s = 0; s <= steps; ++s)
            stepStart.push_back (
                (int) (std::lower_bound (stepOfUnit.begin(), stepOfUnit.end(), s) - stepOfUnit.begin()));
    }

    void clear() noexcept
    {
        inputRe.clear();
        inputIm.clear();
        accRe.clear();
        accIm.clear();
        newest = 0;
    }

    const int block, offset, parts, steps, stride;
    const RealFftPlan* plan;
    Aligned filterRe, filterIm; // the partitions' spectra, scaled by 1 / (2 * block)
    Aligned inputRe, inputIm;   // the last `parts` input windows' spectra, a ring
    Aligned accRe, accIm;       // the block in work: the sum of products so far
    Aligned time;               // transform input and output
    Aligned spectrum;           // the transforms' interleaved spectrum
    std::vector<int> stepStart; // first unit of each step; stepStart[steps] = parts + 2
    int newest = 0;             // ring slot of the block in work
};

PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::setImpulse (const float* impulse, int newLength)
{
    length = std::max (0, newLength);
    headTaps.assign (HEAD, 0.0f);
    for (int k = 0; k < std::min (HEAD, length); ++k)
        headTaps[(size_t) (HEAD - 1 - k)] = impulse[k];
    headInput.assign (3 * HEAD, 0.0f); // the head reads a whole tick past any position in it

    // The layout: each level ends where the next, GROWTH times larger, can first deliver in time
    // (at twice its block less one tick); the last takes the rest, also when that is no more than
    // two of its own blocks beyond.
    levels.clear();
    int widest = 0;
    for (int offset = HEAD, block = HEAD; offset < length; block *= GROWTH)
    {
        auto partsTo = [&] (int end) { return std::max (1, (end - offset + block - 1) / block); };
        int parts = partsTo (length);
        if (block < LARGEST_BLOCK)
        {
            const int upToNext = partsTo (2 * block * GROWTH - HEAD);
            if (length > offset + (upToNext + 2) * block)
                parts = upToNext;
        }
        levels.push_back (std::make_unique<Level> (block, offset, parts));
        widest = std::max (widest, offset + parts * block + block);
        offset += parts * block;
    }

    int inputSize = 2 * HEAD, outputSize = 2 * HEAD;
    for (const auto& level : levels)
        while (inputSize < 2 * level->block)
            inputSize *= 2;
    while (outputSize < widest + HEAD)
        outputSize *= 2;
    inputRing = std::make_unique<Aligned> (inputSize);
    outputRing = std::make_unique<Aligned> (outputSize);
    inputMask = inputSize - 1;
    outputMask = outputSize - 1;

    for (auto& level : levels)
    {
        const int n = 2 * level->block;
        const float scale = 1.0f / (float) n;
        for (int p = 0; p < level->parts; ++p)
        {
            level->time.clear();
            const int from = level->offset + p * level->block;
            const int count = std::min (level->block, length - from);
            std::memcpy (level->time.data, impulse + from, sizeof (float) * (size_t) count);
            float* re = level->filterRe.data + p * level->stride;
            float* im = level->filterIm.data + p * level->stride;
            fftwf_execute_dft_r2c (level->plan->forward, level->time.data, (fftwf_complex*) level->spectrum.data);
            splitSpectrum (level->spectrum.data, re, im, level->block + 1);
            for (int k = 0; k <= level->block; ++k)
            {
                re[k] *= scale;
                im[k] *= scale;
            }
        }
    }
    reset();
}

void PartitionedConvolver::reset() noexcept
{
    std::fill (headInput.begin(), headInput.end(), 0.0f);
    if (inputRing != nullptr)
    {
        inputRing->clear();
        outputRing->clear();
    }
    for (auto& level : levels)
        level->clear();
    tickPosition = 0;
    ticks = 0;
}

void PartitionedConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    if (inputRing == nullptr)
    {
        std::fill (output, output + numSamples, 0.0f);
        return;
    }
    float* ring = inputRing->data;
    float* due = outputRing->data;
    float* history = headInput.data();
    const float* taps = headTaps.data();

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (numSamples - done, HEAD - tickPosition);
        const std::int64_t now = ticks * HEAD + tickPosition;
        for (int j = 0; j < count; ++j)
        {
            history[HEAD - 1 + tickPosition + j] = input[done + j];
            ring[(now + j) & inputMask] = input[done + j];
        }

        // The first taps sample by sample, then what the levels have left for these samples.
        float sum[HEAD];
        directHead (taps, history + tickPosition, sum, count);
        for (int j = 0; j < count; ++j)
        {
            float& pending = due[(now + j) & outputMask];
            output[done + j] = sum[j] + pending;
            pending = 0.0f;
        }

        done += count;
        tickPosition += count;
        if (tickPosition == HEAD)
        {
            std::memmove (history, history + HEAD, sizeof (float) * (HEAD - 1));
            tickPosition = 0;
            ++ticks;
            tick();
        }
    }
}

void PartitionedConvolver::tick() noexcept
{
    for (auto& level : levels)
        if (ticks >= level->steps)
            runSteps (*level, (int) (ticks % level->steps));
}

void PartitionedConvolver::runSteps (Level& level, int step) noexcept
{
    const int block = level.block, stride = level.stride, parts = level.parts;
    // The block in work ended at the last multiple of `block` samples, `step` ticks ago.
    const std::int64_t blockEnd = (ticks - step) * HEAD;

    for (int unit = level.stepStart[(size_t) step]; unit < level.stepStart[(size_t) step + 1]; ++unit)
    {
        if (unit == 0)
        {
            // The window of the last two blocks, transformed into the newest slot.
            level.newest = (level.newest + 1) % parts;
            const int n = 2 * block;
            const int first = (int) ((blockEnd - n) & inputMask);
            const int run = std::min (n, inputMask + 1 - first);
            std::memcpy (level.time.data, inputRing->data + first, sizeof (float) * (size_t) run);
            std::memcpy (level.time.data + run, inputRing->data, sizeof (float) * (size_t) (n - run));
            fftwf_execute_dft_r2c (level.plan->forward, level.time.data, (fftwf_complex*) level.spectrum.data);
            splitSpectrum (level.spectrum.data, level.inputRe.data + level.newest * stride,
                           level.inputIm.data + level.newest * stride, block + 1);
            level.accRe.clear();
            level.accIm.clear();
        }
        else if (unit <= parts)
        {
            // Partition p meets the window p blocks older than the newest.
            const int p = unit - 1;
            const int slot = (level.newest - p + parts) % parts;
            multiplyAdd (level.accRe.data, level.accIm.data, level.inputRe.data + slot * stride,
                         level.inputIm.data + slot * stride, level.filterRe.data + p * stride,
                         level.filterIm.data + p * stride, block + 1);
        }
        else
        {
            // Overlap-save: the second half holds the level's output for the block, due
            // `offset` samples after the block began.
            joinSpectrum (level.accRe.data, level.accIm.data, level.spectrum.data, block + 1);
            fftwf_execute_dft_c2r (level.plan->inverse, (fftwf_complex*) level.spectrum.data, level.time.data);
            const std::int64_t dueFrom = blockEnd - block + level.offset;
            float* due = outputRing->data;
            const float* result = level.time.data + block;
            for (int k = 0; k < block; ++k)
                due[(dueFrom + k) & outputMask] += result[k];
        }
    }
}
} // namespace hm
