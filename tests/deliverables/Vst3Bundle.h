#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace deliverables
{
// The built VST3 bundle, loaded through JUCE's own VST3 hosting as a host loads it; null (with
// a test failure saying why) when it does not load.
std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate, int blockSize);
} // namespace deliverables
