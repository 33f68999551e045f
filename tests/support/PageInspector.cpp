#include "PageInspector.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace deliverables
{
namespace
{
constexpr const char* inspectorVariable = "WEBKIT_INSPECTOR_HTTP_SERVER";

int freeLocalPort()
{
    juce::StreamingSocket probe;
    return probe.createListener (0, "127.0.0.1") ? probe.getBoundPort() : 0;
}

// Until the process has ended or the time is up. Where this process hosts the editor its message
// loop keeps going meanwhile; a program without one (a benchmark) only waits.
void waitForExit (juce::ChildProcess& process, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (process.isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto next = juce::Time::getMillisecondCounterHiRes() + 20;
        while (juce::Time::getMillisecondCounterHiRes() < next)
            if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
                || ! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }
}
} // namespace

PageInspector::PageInspector() : address ("127.0.0.1:" + juce::String (freeLocalPort()))
{
    setenv (inspectorVariable, address.toRawUTF8(), 1);
}

PageInspector::~PageInspector()
{
    unsetenv (inspectorVariable);
}

juce::String PageInspector::evaluate (const juce::String& expression)
{
    juce::ChildProcess node;
    const juce::StringArray command { RUMBARD_NODE, "--no-warnings", RUMBARD_PAGE_INSPECTOR_SCRIPT, address,
                                      expression };
    if (! node.start (command))
    {
        error = "node did not start";
        return {};
    }

    // The page's own process answers; this one's message loop keeps the editor going meanwhile.
    waitForExit (node, 20000);
    const auto output = node.readAllProcessOutput().trim();
    const auto exitCode = node.getExitCode();

    if (exitCode != 0 || output.isEmpty())
    {
        error = "exit " + juce::String (exitCode) + ": " + output;
        return {};
    }

    error.clear();
    return output.fromLastOccurrenceOf ("\n", false, false);
}
} // namespace deliverables
