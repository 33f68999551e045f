#include "JackServer.h"

#include <jack/jack.h>

#include <cmath>
#include <fcntl.h>
#include <csignal>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace deliverables
{
namespace
{
jack_client_t* openClient (const juce::String& server, const char* clientName)
{
    jack_status_t status {};
    return jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackServerName), &status,
                             server.toRawUTF8());
}
} // namespace

JackServer::JackServer (const juce::String& n, int rate, int frames) : name (n), sampleRate (rate), period (frames)
{
    start();
}

JackServer::~JackServer()
{
    kill();
}

bool JackServer::start()
{
    const std::string path = RUMBARD_JACKD;
    std::vector<std::string> args {
        path, "--no-realtime",        "--name", name.toStdString(), "-d", "dummy", "-r", std::to_string (sampleRate),
        "-p", std::to_string (period)
    };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // No claim on a sound card through D-Bus; its output stays out of the test's. It ends with the
    // test, also when the test crashes.
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    pid = fork();
    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        const int null = open ("/dev/null", O_WRONLY);
        dup2 (null, 1);
        dup2 (null, 2);
        execv (path.c_str(), argv.data());
        _exit (127);
    }
    if (pid < 0)
    {
        pid = 0;
        return false;
    }
    // Up to 20 s for the server to answer a client.
    for (int i = 0; i < 200 && isRunning(); ++i)
    {
        if (auto* probe = openClient (name, "rumbard-probe"))
        {
            jack_client_close (probe);
            return true;
        }
        usleep (100 * 1000);
    }
    return false;
}

bool JackServer::isRunning() const
{
    return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0;
}

void JackServer::kill()
{
    if (pid <= 0)
        return;
    // Ended as a session ends it, so that it removes its shared memory (one it lost to SIGKILL
    // stays in /dev/shm); killed outright only if it does not end within 10 s.
    ::kill (pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
        usleep (100 * 1000);
    if (waitpid (pid, nullptr, WNOHANG) == 0)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
    pid = 0;
}

bool JackServer::restart()
{
    kill();
    return start();
}

JackReader::JackReader (const JackServer& server) : log (new Block[capacity])
{
    client = openClient (server.name, "rumbard-test-reader");
    if (client == nullptr)
        return;
    inputs[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, this);
    jack_on_shutdown (client, shutdown, this);
    alive = jack_activate (client) == 0;
}

JackReader::~JackReader()
{
    // Once the server has gone libjack has cleaned the client up itself (closing it then crashes
    // inside libjack 1.9.21, which is also why JUCE's JACK device never closes a client it lost).
    if (client != nullptr && alive)
        jack_client_close (client);
}

juce::StringArray JackReader::portNames() const
{
    juce::StringArray names;
    if (client == nullptr || ! alive)
        return names;
    if (const char** ports = jack_get_ports (client, nullptr, nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            names.add (juce::CharPointer_UTF8 (*p));
        jack_free (ports);
    }
    return names;
}

bool JackReader::connectFrom (const juce::String& left, const juce::String& right)
{
    return client != nullptr && alive && jack_connect (client, left.toRawUTF8(), jack_port_name (inputs[0])) == 0
        && jack_connect (client, right.toRawUTF8(), jack_port_name (inputs[1])) == 0;
}

std::vector<JackReader::Block> JackReader::blocks() const
{
    const int n = std::min (written.load(), capacity);
    return std::vector<Block> (log.get(), log.get() + n);
}

int JackReader::process (unsigned int frames, void* arg)
{
    auto& self = *static_cast<JackReader*> (arg);
    const int at = self.written.load (std::memory_order_relaxed);
    if (at >= capacity)
        return 0;
    Block block { (int) frames, 0.0f };
    for (auto* port : self.inputs)
    {
        const auto* samples = static_cast<const float*> (jack_port_get_buffer (port, frames));
        for (unsigned int i = 0; i < frames; ++i)
            block.peak = std::max (block.peak, std::abs (samples[i]));
    }
    self.log[at] = block;
    self.written.store (at + 1, std::memory_order_release);
    return 0;
}

void JackReader::shutdown (void* arg)
{
    static_cast<JackReader*> (arg)->alive = false;
}
} // namespace deliverables
