#include "TestSupport.h"

#include <gtest/gtest.h>
#include <iostream>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace deliverables
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    const auto end = nowMs() + timeoutMs;
    for (;;)
    {
        if (condition())
            return true;
        if (nowMs() > end)
            return false;
        const auto next = nowMs() + pollMs;
        while (nowMs() < next)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }
}

juce::File artifactsDir()
{
    return juce::File (RUMBARD_DELIVERABLES_ARTIFACTS);
}

void reportFigure (const juce::String& name, double value, const juce::String& unit)
{
    std::cout << "[figure] " << name << ": " << juce::String (value, 1) << " " << unit << std::endl;
    testing::Test::RecordProperty (name.replace (" ", "_").toStdString(), juce::String (value, 1).toStdString());
}
} // namespace deliverables
