/*
 * Drives a loaded plug-in from its own high-priority thread: start launches run, which renders
 * empty, MIDI-free blocks into the timeline until the timeline is full or stop asks it to end.
 */
#include "PluginPlayer.h"

namespace deliverables
{
PluginPlayer::PluginPlayer (juce::AudioPluginInstance& p, AudioTimeline& t)
    : juce::Thread ("host audio"), plugin (p), timeline (t)
{}

PluginPlayer::~PluginPlayer()
{
    stop();
}

void PluginPlayer::start()
{
    startThread (juce::Thread::Priority::high);
}

void PluginPlayer::stop()
{
    stopThread (5000);
}

void PluginPlayer::run()
{
    const int frames = timeline.blockFrames();
    const double blockMs = 1000.0 * frames / timeline.sampleRate();
    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), frames);
    juce::MidiBuffer midi;
    const double start = juce::Time::getMillisecondCounterHiRes();

    for (std::int64_t n = 0; ! threadShouldExit() && ! timeline.full(); ++n)
    {
        // Due times count from the start, not from the previous block, so a block that comes late
        // is followed by blocks without a sleep until the schedule is met again; at 512 frames and
        // 48 kHz, block n is due at n × 10.67 ms.
        const double due = start + (double) n * blockMs;
        const double wait = due - juce::Time::getMillisecondCounterHiRes();
        if (wait > 1.0)
            juce::Thread::sleep ((int) wait);

        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
        timeline.add (buffer.getArrayOfReadPointers(), buffer.getNumChannels());
    }
}
} // namespace deliverables
