#pragma once

#include <ProcessorAccess.h>

#include <atomic>
#include <thread>

namespace editorlife
{
// A stand-in for a host's audio thread: renders the processor in blocks of 256 samples at 48 kHz,
// paced in real time, with a note every tenth of a second, and checks every sample it gets back.
// Start and stop from the message thread; everything else may be read from any thread.
class PlayingProcessor
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;
    static constexpr float ceiling = 0.8912509f; // the limiter's -1 dBFS

    explicit PlayingProcessor (RumbardProcessor& processor);
    ~PlayingProcessor();

    // Stops sending notes (rendering goes on), so strokes from elsewhere can be counted exactly.
    void setNotesEnabled (bool enabled) { notesEnabled = enabled; }

    long blocksRendered() const { return blocks.load(); }
    long notesSent() const { return notes.load(); }
    long badSamples() const { return bad.load(); }
    float loudest() const { return peak.load(); }

    // Waits (without the message loop) until at least count more blocks have been rendered.
    bool waitForBlocks (long count, int timeoutMs) const;

private:
    void run();

    RumbardProcessor& processor;
    std::atomic<bool> running { true }, notesEnabled { true };
    std::atomic<long> blocks { 0 }, notes { 0 }, bad { 0 };
    std::atomic<float> peak { 0.0f };
    std::thread thread;
};
} // namespace editorlife
