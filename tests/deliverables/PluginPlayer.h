#pragma once

#include <AudioTimeline.h>

#include <juce_audio_processors/juce_audio_processors.h>

// A host's audio thread for a loaded plug-in: renders blocks with no MIDI at the pace of the
// wall clock (catching up when it falls behind) and records them in a timeline.
namespace deliverables
{
class PluginPlayer : private juce::Thread
{
public:
    PluginPlayer (juce::AudioPluginInstance& plugin, AudioTimeline& timeline);
    ~PluginPlayer() override;

    void start();
    void stop();

private:
    void run() override;

    juce::AudioPluginInstance& plugin;
    AudioTimeline& timeline;
};
} // namespace deliverables
