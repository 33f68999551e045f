#pragma once

#include "AudioTimeline.h"

#include <juce_core/juce_core.h>

// The other end of the standalone application's audio device: ALSA's "file" plug-in writes the
// device's samples (32-bit float, stereo, 48 kHz, by a "plug" in front of it) into a named pipe,
// and this thread reads them at the pace of the wall clock, which paces the application's audio
// thread through the pipe. The pipe is held open for reading and writing, so the application
// never meets a closed pipe; keep this running until the application has ended.
namespace deliverables
{
class FifoCapture : private juce::Thread
{
public:
    static constexpr int channels = 2;

    FifoCapture (const juce::File& fifo, AudioTimeline& timeline);
    ~FifoCapture() override;

    bool isOpen() const noexcept { return fd >= 0; }
    void stop();

    // The ALSA configuration (for ~/.asoundrc) whose default device writes into the pipe.
    static juce::String alsaConfig (const juce::File& fifo);

private:
    void run() override;

    AudioTimeline& timeline;
    int fd = -1;
};
} // namespace deliverables
