#pragma once

#include "PacedSink.h"

#include <memory>
#include <sys/types.h>

// One run of the standalone application as a user starts it, in a scratch home of its own: its
// settings (the ALSA default device at 48 kHz in 512-frame blocks, the window at the top left),
// an ALSA configuration that plays into a paced pipe, and the web view's storage.
namespace idle
{
class StandaloneRun
{
public:
    explicit StandaloneRun (const juce::File& program);
    ~StandaloneRun(); // ends the program (SIGINT, as Ctrl+C does) and removes the home

    bool started() const noexcept { return pid > 0; }
    bool isRunning();
    pid_t processId() const noexcept { return pid; }
    PacedSink& audio() { return *sink; }
    juce::String log() const;

private:
    juce::File home;
    std::unique_ptr<PacedSink> sink;
    pid_t pid = 0;
    bool ended = false;
};
} // namespace idle
