/*
 * Loads the one plug-in that the bundle holds through JUCE's VST3 format.
 */
#include "Vst3Bundle.h"

#include <gtest/gtest.h>

namespace deliverables
{
std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, RUMBARD_VST3_BUNDLE);
    // Zero or several types both fail, returning null.
    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << RUMBARD_VST3_BUNDLE << ", found " << found.size();
        return {};
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}
} // namespace deliverables
