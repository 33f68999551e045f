/*
 * Helpers shared by the tests for waiting on the JUCE message loop, reporting figures, and
 * describing processes from /proc. The loop is pumped one message at a time from waitUntil, and
 * describeProcessesBelow reads each process's stat file once before walking from the given pid
 * down to its descendants.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace juce
{
// Declared here so waitUntil can dispatch one system message at a time; passing true makes it
// return false when nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace deliverables
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The condition is checked before the deadline, so one that already holds returns true even with a
// timeout of 0. Between checks, messages are dispatched for pollMs, sleeping 2 ms whenever the
// queue is empty.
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
    // Property names cannot hold spaces here, so "first size" becomes "first_size"; the value has
    // one decimal, as printed.
    testing::Test::RecordProperty (name.replace (" ", "_").toStdString(), juce::String (value, 1).toStdString());
}

namespace
{
// The text of a /proc file, its zero bytes (between command-line arguments) as spaces. JUCE's
// file streams stop at the size the file reports, which is 0 for these.
juce::String procText (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    std::string text (std::istreambuf_iterator<char> (in), {});
    std::replace (text.begin(), text.end(), '\0', ' ');
    return juce::String (text);
}
} // namespace

juce::String describeProcessesBelow (int pid)
{
    struct Entry
    {
        int pid, parent;
        juce::String line;
    };
    std::vector<Entry> all;
    for (const auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // Non-numeric entries such as "self" parse as 0 and are skipped.
        const int id = dir.getFileName().getIntValue();
        if (id <= 0)
            continue;
        // pid (comm) state ppid ... utime stime: the command may hold spaces, so read after ")".
        const auto stat = procText (dir.getChildFile ("stat"));
        // After the ")" field 0 is the state, 1 the parent pid, and 11 and 12 utime and stime.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() < 14)
            continue;
        const auto comm = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        all.push_back ({ id, fields[1].getIntValue(),
                         juce::String (id) + " " + fields[0] + " " + juce::String (ticks) + " ticks " + comm });
    }
    // The process itself first: its command line, and where each of its threads waits.
    const auto self = juce::File ("/proc/" + juce::String (pid));
    juce::String out = juce::String (pid) + " itself: " + procText (self.getChildFile ("cmdline")).trim() + "\n";
    for (const auto& task : self.getChildFile ("task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = procText (task.getChildFile ("stat"));
        out << "  thread " << task.getFileName() << " ("
            << stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) << ") "
            << stat.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false)
            << " waiting in " << procText (task.getChildFile ("wchan")) << "\n";
    }
    // The list grows while it is walked, giving breadth-first order: for pid 10 with child 20 and
    // grandchild 30, 20 is appended while 10 is scanned and 30 while 20 is scanned.
    std::vector<int> below { pid };
    for (size_t i = 0; i < below.size(); ++i)
        for (const auto& e : all)
            if (e.parent == below[i])
            {
                below.push_back (e.pid);
                out << e.line << "\n";
            }
    return out;
}
} // namespace deliverables
