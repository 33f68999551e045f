#pragma once

#include "AudioTimeline.h"

#include <juce_core/juce_core.h>

#include <atomic>

// The other end of the standalone application's audio device: ALSA's "file" plug-in writes the
// device's samples (32-bit float, stereo, 48 kHz, by a "plug" in front of it) into a named pipe,
// and this thread reads them at the pace of the wall clock, which paces the application's audio
// thread through the pipe. The pipe is held open for reading and writing, so the application
// never meets a closed pipe; keep this running until the application has ended. It keeps the
// loudest sample it read, and appends each block to a timeline when given one.
namespace deliverables
{
class FifoCapture : private juce::Thread
{
public:
    static constexpr int channels = 2;

    // Blocks of the timeline's size at its rate, appended to it until it is full.
    FifoCapture (const juce::File& fifo, AudioTimeline& timeline);
    // Blocks of blockFrames at sampleRate, heard only for their peak.
    FifoCapture (const juce::File& fifo, int blockFrames, double sampleRate);
    ~FifoCapture() override;

    bool isOpen() const noexcept { return fd >= 0; }
    void stop();

    // The loudest sample read since the last call (since the start, at first).
    float takePeak() { return peak.exchange (0.0f); }

    // The ALSA configuration (for ~/.asoundrc) whose default device writes into the pipe.
    static juce::String alsaConfig (const juce::File& fifo);

private:
    FifoCapture (const juce::File& fifo, int blockFrames, double sampleRate, AudioTimeline* timeline);
    void run() override;

    const int frames;
    const double rate;
    AudioTimeline* const timeline;
    int fd = -1;
    std::atomic<float> peak { 0.0f };
};
} // namespace deliverables
