/*
 * Makes a named pipe and drains it on its own thread, taking 512 stereo float frames at a time no
 * faster than a 48 kHz device would. For each full block, the largest absolute sample raises a
 * shared peak, which takePeak reads and resets to zero from another thread. alsaConfig writes the
 * ALSA configuration that sends the default device into that pipe in the same format.
 */
#include "PacedSink.h"

#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace idle
{
namespace
{
constexpr int channels = 2, blockFrames = 512;
constexpr double rate = 48000;
} // namespace

PacedSink::PacedSink (const juce::File& fifo) : juce::Thread ("paced sink")
{
    const auto path = fifo.getFullPathName().toStdString();
    // If the path already exists, mkfifo fails, fd stays -1 and no thread is started. Opening
    // without blocking keeps the constructor from waiting for a writer.
    if (mkfifo (path.c_str(), 0600) == 0)
        fd = open (path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0)
        startThread();
}

PacedSink::~PacedSink()
{
    stopThread (2000);
    if (fd >= 0)
        close (fd);
}

juce::String PacedSink::alsaConfig (const juce::File& fifo)
{
    return "pcm.!default {\n  type plug\n  slave { pcm \"paced\"; format FLOAT_LE; channels 2; rate 48000 }\n}\n"
           "pcm.paced {\n  type file\n  slave.pcm \"null\"\n  file \""
        + fifo.getFullPathName() + "\"\n  format \"raw\"\n}\n";
}

void PacedSink::run()
{
    std::vector<float> block ((size_t) blockFrames * channels);
    const size_t bytes = block.size() * sizeof (float);
    // With these values, one block lasts 1000 * 512 / 48000 ≈ 10.67 ms.
    const double blockMs = 1000.0 * blockFrames / rate;
    double start = 0;
    long long blocks = 0;
    size_t have = 0;

    while (! threadShouldExit())
    {
        if (have == 0 && blocks > 0)
        {
            // Block k is due at start + k * blockMs. The thread sleeps at most 50 ms at a time so
            // it still notices a request to exit.
            const double wait = start + (double) blocks * blockMs - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
            {
                juce::Thread::sleep ((int) std::min (wait, 50.0));
                continue;
            }
        }
        pollfd p { fd, POLLIN, 0 };
        // The 50 ms poll timeout also lets the loop check threadShouldExit.
        if (poll (&p, 1, 50) <= 0)
        {
            if ((p.revents & POLLHUP) != 0)
                juce::Thread::sleep (20); // no writer yet, or it has gone
            continue;
        }
        const auto got = read (fd, reinterpret_cast<char*> (block.data()) + have, bytes - have);
        if (got <= 0)
            continue;
        // Timing starts when the first bytes arrive, not when the thread starts.
        if (blocks == 0 && have == 0)
            start = juce::Time::getMillisecondCounterHiRes();
        have += (size_t) got;
        if (have < bytes)
            continue;
        float loudest = 0.0f;
        for (float s : block)
            loudest = std::max (loudest, std::abs (s));
        if (loudest > peak.load())
            peak = loudest;
        have = 0;
        ++blocks;
    }
}
} // namespace idle
