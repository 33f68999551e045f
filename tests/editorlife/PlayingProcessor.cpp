/*
 * Renders the processor on its own thread in real time, the way a sound card would, and checks
 * every sample it gets back. The constructor prepares the processor and starts run(); the
 * destructor clears running and joins, so the loop ends after its current block. run() alone
 * writes the atomic counters and the peak, which the accessors and waitForBlocks read from any
 * thread. Each note starts when a block number is a multiple of blocksPerNote and is released
 * blocksHeld blocks later.
 */
#include "PlayingProcessor.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace editorlife
{
namespace
{
// Plain strokes and a roll, so both the single hits and the scheduled ones keep happening.
constexpr int notesPlayed[] = { 60, 62, 64, 61, 65, 67 };
constexpr int blocksPerNote = 19; // about 100 ms
constexpr int blocksHeld = 9;
} // namespace

PlayingProcessor::PlayingProcessor (RumbardProcessor& p) : processor (p)
{
    processor.prepareToPlay (sampleRate, blockSize);
    thread = std::thread ([this] { run(); });
}

PlayingProcessor::~PlayingProcessor()
{
    running = false;
    thread.join();
}

bool PlayingProcessor::waitForBlocks (long count, int timeoutMs) const
{
    // The target counts from the blocks done at the call, and the counter is polled every 2 ms; it
    // returns false once timeoutMs has passed.
    const auto target = blocks.load() + count;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (blocks.load() < target)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

void PlayingProcessor::run()
{
    using clock = std::chrono::steady_clock;
    // 256 / 48000 s is about 5.33 ms per block, so 19 blocks make about 101 ms.
    const auto period =
        std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    int held = -1;
    long block = 0;
    auto due = clock::now();

    while (running)
    {
        midi.clear();
        const auto phase = (int) (block % blocksPerNote);
        if (phase == 0 && notesEnabled)
        {
            // The note advances once per note period: block 38 gives 38 / 19 = 2, which is 64.
            held = notesPlayed[(block / blocksPerNote) % std::size (notesPlayed)];
            // Velocity runs from 70 to 119, and the offset moves within the block: block 38 gives
            // 1406 % 256 = 126.
            midi.addEvent (juce::MidiMessage::noteOn (1, held, (juce::uint8) (70 + block % 50)),
                           (int) (block * 37 % blockSize));
            ++notes;
        }
        else if (phase == blocksHeld && held >= 0)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, held), 0);
            held = -1;
        }

        buffer.clear();
        processor.processBlock (buffer, midi);

        float loud = 0.0f;
        long wrong = 0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample (ch, i);
                // Each sample counts once, whether it is not finite or above the ceiling.
                wrong += ! std::isfinite (v) || std::abs (v) > ceiling;
                loud = std::isfinite (v) ? std::max (loud, std::abs (v)) : loud;
            }
        bad += wrong;
        // Only this thread writes peak, so the load followed by the store cannot lose a larger
        // value.
        if (loud > peak.load())
            peak = loud;
        ++block;
        // Published only after the block is checked, so a waiter sees finished blocks.
        blocks = block;

        // Real time, as a sound card would ask; a late block is not made up for with a burst.
        due += period;
        const auto now = clock::now();
        if (due < now)
            due = now;
        std::this_thread::sleep_until (due);
    }
}
} // namespace editorlife
