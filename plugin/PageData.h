#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What the processor hands its editor for the page, copied out under the engine's lock so that
// the editor builds its messages without holding it.
namespace hm
{
// The engine's drawing state at one moment: its layout (version, mode count and frequencies)
// and what moves from tick to tick.
struct EngineFrame
{
    int version = -1;
    int modeCount = 0;
    std::vector<double> modeFrequencies;
    std::vector<double> modeEnergies;
    double glide = 1;
    int hits = 0;
    double pos = 0;
    double boom = 0;
    double choke = 0;
};

// The values the page is served with: the engine's sample rate and the stored snapshot.
struct PageSettings
{
    double sampleRate = 0;
    juce::String stateJson;
    bool hasPageSnapshot = false;
};
} // namespace hm
