#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <random>
#include <string>
#include <vector>

namespace soak
{
// State blobs as a host keeps them: each made by restoring a page-like snapshot (a drum
// configuration, sound parameters, a room length, saved sounds) into the processor and saving
// it back with getStateInformation. The first one is the default drum with the default room
// length, the state the soak comes back to before every pause.
class SavedStates
{
public:
    SavedStates (juce::AudioProcessor& processor, std::mt19937& rng, int count);

    const juce::MemoryBlock& base() const { return blobs.front(); }
    const juce::MemoryBlock& pick();

    // Saves the processor's current state in place of a random entry other than the base.
    void saveCurrent();

    static void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& blob);

private:
    std::string randomSnapshot (int index);

    juce::AudioProcessor& processor;
    std::mt19937& rng;
    std::vector<juce::MemoryBlock> blobs;
};
} // namespace soak
