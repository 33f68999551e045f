/*
 * Reads raw stereo float audio from a named pipe on a background thread, one block at a time, at
 * the pace of the wall clock. The constructor creates and opens the pipe and starts the thread.
 * run() gathers full blocks from partial reads, records the loudest sample and passes each block
 * to the timeline while it has room. The destructor stops the thread before closing the pipe.
 */
#include "FifoCapture.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace deliverables
{
FifoCapture::FifoCapture (const juce::File& fifo, AudioTimeline& t)
    : FifoCapture (fifo, t.blockFrames(), t.sampleRate(), &t)
{}

FifoCapture::FifoCapture (const juce::File& fifo, int blockFrames, double sampleRate)
    : FifoCapture (fifo, blockFrames, sampleRate, nullptr)
{}

FifoCapture::FifoCapture (const juce::File& fifo, int blockFrames, double sampleRate, AudioTimeline* t)
    : juce::Thread ("audio capture"), frames (blockFrames), rate (sampleRate), timeline (t)
{
    // mkfifo fails when the path already exists, so an earlier file is removed first.
    fifo.deleteFile();
    if (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
        return;
    // Opening for reading alone would block until a writer appears; read and write together
    // returns at once.
    fd = open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    // The smallest pipe the system gives (a page: 512 stereo frames), so the writer runs close
    // behind the reader.
    fcntl (fd, F_SETPIPE_SZ, 4096);
    startThread();
}

FifoCapture::~FifoCapture()
{
    // The thread is stopped first so that run() is not left reading a closed descriptor.
    stop();
    if (fd >= 0)
        close (fd);
}

void FifoCapture::stop()
{
    stopThread (5000);
}

juce::String FifoCapture::alsaConfig (const juce::File& fifo)
{
    return "pcm.!default {\n"
           "  type plug\n"
           "  slave { pcm \"rumbardCapture\"; format FLOAT_LE; channels 2; rate 48000 }\n"
           "}\n"
           "pcm.rumbardCapture {\n"
           "  type file\n"
           "  slave.pcm \"null\"\n"
           "  file \""
        + fifo.getFullPathName()
        + "\"\n"
          "  format \"raw\"\n"
          "}\n";
}

void FifoCapture::run()
{
    // 512 frames of 2 floats give 4096 bytes, one full block.
    const size_t bytes = (size_t) frames * channels * sizeof (float);
    std::vector<float> data ((size_t) frames * channels);
    // 512 frames at 48000 Hz is about 10.67 ms per block.
    const double blockMs = 1000.0 * frames / rate;
    double start = 0;
    std::int64_t n = 0;
    size_t have = 0;

    while (! threadShouldExit())
    {
        if (have == 0 && n > 0)
        {
            // Block n is due at start + n * blockMs. Sleeping until then, in steps of at most 50
            // ms so a stop request is still seen, holds the writer to real time.
            const double wait = start + (double) n * blockMs - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
            {
                juce::Thread::sleep ((int) std::min (wait, 50.0));
                continue;
            }
        }

        pollfd p { fd, POLLIN, 0 };
        // The 50 ms timeout lets the loop check threadShouldExit even when nothing arrives.
        if (poll (&p, 1, 50) <= 0)
            continue;
        const auto got = read (fd, reinterpret_cast<char*> (data.data()) + have, bytes - have);
        if (got <= 0)
            continue;
        // The clock starts at the first bytes read, not at thread start, so the application's
        // startup delay does not count against the pace.
        if (n == 0 && have == 0)
            start = juce::Time::getMillisecondCounterHiRes();
        have += (size_t) got;
        // Reads may end part-way through a block; only a complete block is measured and counted.
        if (have == bytes)
        {
            float loudest = 0.0f;
            for (float s : data)
                loudest = std::max (loudest, std::abs (s));
            if (loudest > peak.load())
                peak = loudest;
            if (timeline != nullptr && ! timeline->full())
                timeline->addInterleaved (data.data(), channels);
            have = 0;
            ++n;
        }
    }
}
} // namespace deliverables
