#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A JACK server of the test's own (jackd's dummy back end, a private server name, no real-time
// scheduling), started and ended by the test, and a client of it that reads two output ports of
// another client at the server's pace.
namespace deliverables
{
class JackServer
{
public:
    // Starts jackd and waits (bounded) until a client can connect.
    JackServer (const juce::String& name, int sampleRate, int period);
    ~JackServer(); // kills it if it still runs

    bool isRunning() const;
    void kill(); // ends it (SIGTERM) and waits for it to have gone
    // Starts it again under the same name, rate and period.
    bool restart();

    const juce::String name;
    const int sampleRate, period;

private:
    bool start();
    int pid = 0;
};

class JackReader
{
public:
    // One block of the server: its length and the loudest sample of both ports.
    struct Block
    {
        int frames = 0;
        float peak = 0.0f;
    };

    explicit JackReader (const JackServer& server);
    ~JackReader();

    bool isOpen() const noexcept { return client != nullptr; }
    // The ports of every client, as "client:port".
    juce::StringArray portNames() const;
    // Connects the source ports to this client's two inputs.
    bool connectFrom (const juce::String& left, const juce::String& right);
    // False once the server has gone.
    bool serverAlive() const noexcept { return alive.load(); }

    // The blocks read so far (up to the capacity, about four minutes at 48 kHz and 256 frames).
    std::vector<Block> blocks() const;
    int blockCount() const noexcept { return written.load(); }

private:
    static int process (unsigned int frames, void* self);
    static void shutdown (void* self);

    jack_client_t* client = nullptr;
    jack_port_t* inputs[2] = {};
    std::unique_ptr<Block[]> log;
    static constexpr int capacity = 1 << 16;
    std::atomic<int> written { 0 };
    std::atomic<bool> alive { false };
};
} // namespace deliverables
