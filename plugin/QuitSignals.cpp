#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace rumbard
{
namespace
{
// The handler may only do what is safe in a signal handler: it writes one byte into a pipe
// whose other end the message loop watches.
int wakeFds[2] = { -1, -1 };

void onQuitSignal (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (wakeFds[1], &byte, 1);
}

void onWake (int fd)
{
    char bytes[16];
    while (::read (fd, bytes, sizeof bytes) > 0)
    {}

    // The same request the window manager makes when the window is closed: the standalone
    // application saves the state and quits.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

void quitCleanlyOnSignals()
{
    static bool installed = false;

    if (installed || ::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    installed = true;
    juce::LinuxEventLoop::registerFdCallback (wakeFds[0], onWake);

    struct sigaction action
    {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}
} // namespace rumbard
