#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The audio device the standalone application plays into: ALSA's file plug-in writing into a
// pipe, read here at the pace of a real 48 kHz device (the plug-in's own slave takes samples as
// fast as they come), with the loudest sample heard since it was last asked.
namespace idle
{
class PacedSink : private juce::Thread
{
public:
    explicit PacedSink (const juce::File& fifo);
    ~PacedSink() override;

    bool isOpen() const noexcept { return fd >= 0; }
    static juce::String alsaConfig (const juce::File& fifo);

    float takePeak() { return peak.exchange (0.0f); }

private:
    void run() override;

    int fd = -1;
    std::atomic<float> peak { 0.0f };
};
} // namespace idle
