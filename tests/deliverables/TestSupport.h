#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Waiting, timing and output places shared by the deliverables tests.
namespace deliverables
{
double nowMs();

// Runs the message loop (where the tests host the plug-in, its editor and timers run in it)
// until the condition holds or the time is up; the condition is checked every pollMs.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs = 20);

// Where the screenshots go (tests/deliverables/artifacts).
juce::File artifactsDir();

// The processes below pid, one a line: pid, state, CPU ticks used and command, for a failure's
// message (what a program that never showed its page was doing).
juce::String describeProcessesBelow (int pid);

// Writes a line of figures to the test's output (and its XML record).
void reportFigure (const juce::String& name, double value, const juce::String& unit);
} // namespace deliverables
