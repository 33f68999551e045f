// The editor closed at every moment of its life, the way hosts do it: at once (a host asking
// whether there is an editor), while its helper starts, as soon as the helper's window is
// embedded, while the page loads and after the page said hello; shown alone on the desktop (a
// plug-in view) and as the content of a window. Each close returns at once, prints no GTK
// complaint, leaves no process behind and nothing of the editor is called after it.

#include "PlayingProcessor.h"
#include "ShownEditor.h"
#include "StderrCapture.h"

#include <EditorAccess.h>
#include <ProcessWatch.h>
#include <WindowTestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <ctime>

using namespace editorlife;
using editortest::adoptOrphans;
using editortest::liveDescendants;
using editortest::openDescriptors;
using editortest::waitUntil;
using editortest::waitUntilNoDescendants;
using hm::test::describeFailure;
using hm::test::StderrCapture;

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// CPU time of this thread in ms: what a close computes, as against what it waits for.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

enum class Moment
{
    atOnce,
    helperStarting,
    windowEmbedded,
    pageLoading,
    afterHello
};

// Before the page has loaded, the helper and WebKit's processes are killed at the close: gone
// in tens of ms, though a loaded machine can take half a second to end them. Once it has loaded,
// WebKit may still commit the page's local storage (it does so in 500 ms transactions) and is
// given a second for it before it is killed. Both bounds are well below the second or two that
// WebKit's processes lingered by themselves.
constexpr int goneBeforeThePageMs = 1000;
constexpr int goneAfterThePageMs = 2500;

struct Case
{
    const char* name;
    Moment moment;
    int delaysMs[3]; // one per round: where within the moment the close falls
    int goneLimitMs;
};

const Case cases[] = {
    { "at once", Moment::atOnce, { 0, 0, 0 }, goneBeforeThePageMs },
    { "while the helper starts", Moment::helperStarting, { 40, 120, 10 }, goneBeforeThePageMs },
    { "right after its window", Moment::windowEmbedded, { 0, 0, 0 }, goneBeforeThePageMs },
    { "while the page loads", Moment::pageLoading, { 30, 150, 80 }, goneAfterThePageMs },
    { "after the page's hello", Moment::afterHello, { 0, 200, 60 }, goneAfterThePageMs },
};

// Deletes the editor first, then whatever held it, as hosts do; gives the editor's part in ms,
// and the CPU time it used in cpuMs.
double timedClose (ShownEditor& held, double* cpuMs = nullptr)
{
    const auto start = now();
    const auto cpuStart = threadCpuMs();
    held.editor.reset();
    const auto took = now() - start;
    if (cpuMs != nullptr)
        *cpuMs = threadCpuMs() - cpuStart;
    held.window.reset();
    return took;
}

// GLib's log lines name their domain and level: "(prog:pid): Gtk-CRITICAL **: ...".
std::string gtkComplaints (const std::string& text)
{
    std::istringstream lines (text);
    std::string line, found;
    while (std::getline (lines, line))
        if (line.find ("-WARNING **") != std::string::npos || line.find ("-CRITICAL **") != std::string::npos)
            found += line + "\n";
    return found;
}

// Runs the message loop until every message queued so far has been delivered (in order): any
// the closed editor left behind have then arrived.
bool deliverQueuedMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return waitUntil ([&] { return *delivered; }, 10000);
}

void runLoopFor (
    int ms, const std::function<bool()>& stopEarly = [] { return false; })
{
    const auto until = now() + ms;
    waitUntil ([&] { return now() >= until || stopEarly(); });
}

// Brings the held editor to its moment; false when it never got there.
bool reach (ShownEditor& held, Moment moment, int delayMs)
{
    using State = hm::WebBrowserComponent::State;
    const auto running = [&] { return held.browser().getState() == State::running; };

    switch (moment)
    {
        case Moment::atOnce:
            return true;
        case Moment::helperStarting:
            runLoopFor (delayMs, running);
            return true;
        case Moment::windowEmbedded:
            return waitUntil (running);
        case Moment::pageLoading:
            if (! waitUntil (running))
                return false;
            runLoopFor (delayMs, [&] { return held.pageReady(); });
            return true;
        case Moment::afterHello:
            if (! waitUntil ([&] { return held.pageReady(); }))
                return false;
            runLoopFor (delayMs);
            return true;
    }
    return false;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// What a host may expect: the editor's destructor back at once. It computes for a few ms; the
// rest is JUCE taking down components and windows with round trips to the X server, which a
// loaded machine (and a virtual X server busy with a starting helper) can stretch to a few
// hundred ms. So each close is held to a bound below the second that closing used to wait for
// its helper, and the closes together to a median of 50 ms.
constexpr double closeLimitMs = 750.0;
constexpr double closeMedianLimitMs = 50.0;
} // namespace

TEST (EditorLife, ClosedAtAnyMomentReturnsAtOnceAndLeavesNothing)
{
    ASSERT_TRUE (adoptOrphans());
    ASSERT_TRUE (liveDescendants().empty());

    RumbardProcessor p;
    PlayingProcessor play (p);
    int descriptors = -1; // taken after the first close: the first window opens the X connection for good
    std::map<std::string, std::vector<double>> closeMs, cpuMs, goneMs;

    for (int round = 0; round < 3; ++round)
    {
        for (const auto& c : cases)
        {
            for (const bool inWindow : { false, true })
            {
                const auto label = std::string (c.name) + (inWindow ? ", in a window" : ", on the desktop");
                SCOPED_TRACE (label + ", round " + std::to_string (round + 1) + ", "
                              + std::to_string (c.delaysMs[round]) + " ms into the moment");

                StderrCapture captured;
                ShownEditor held (p, inWindow);
                ASSERT_TRUE (reach (held, c.moment, c.delaysMs[round])) << describeFailure (held.browser(), captured);

                const auto closing = now();
                double cpu = 0;
                const auto took = timedClose (held, &cpu);
                captured.restore();
                EXPECT_EQ (p.getActiveEditor(), nullptr);
                EXPECT_LT (took, closeLimitMs) << "the editor's destructor";

                // The helper and every WebKit process it started end soon after.
                ASSERT_TRUE (waitUntilNoDescendants (15000)) << liveDescendants().size() << " processes left behind";
                const auto gone = now() - closing;
                EXPECT_LE (gone, c.goneLimitMs) << "until the last process had gone";

                // Whatever the closed editor left queued arrives now, into nothing of it.
                EXPECT_TRUE (deliverQueuedMessages());
                runLoopFor (50);

                // The helper and WebKit's processes write to the stderr they were started with.
                const auto written = captured.text();
                const auto complaints = gtkComplaints (written);
                EXPECT_TRUE (complaints.empty()) << complaints;

                if (descriptors < 0)
                    descriptors = openDescriptors();
                EXPECT_LE (openDescriptors(), descriptors);

                closeMs[label].push_back (took);
                cpuMs[label].push_back (cpu);
                goneMs[label].push_back (gone);
            }
        }
    }

    std::vector<double> allCloses;
    for (const auto& entry : closeMs)
        allCloses.insert (allCloses.end(), entry.second.begin(), entry.second.end());
    EXPECT_LT (median (allCloses), closeMedianLimitMs);

    const auto worst = [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); };
    std::cout << "[ figures  ] closed                                   close ms (median, worst)  of it CPU ms "
                 "(median, worst)  all gone ms (median, worst)\n";
    for (const auto& [label, times] : closeMs)
    {
        char line[240];
        std::snprintf (line, sizeof line, "[ figures  ] %-40s %8.1f %8.1f %14.1f %8.1f %16.0f %8.0f\n", label.c_str(),
                       median (times), worst (times), median (cpuMs[label]), worst (cpuMs[label]),
                       median (goneMs[label]), worst (goneMs[label]));
        std::cout << line;
    }
    std::cout << "[ figures  ] all closes: median " << median (allCloses) << " ms" << std::endl;

    // The instrument is unharmed: a new editor's page says hello.
    ShownEditor held (p, false);
    EXPECT_TRUE (waitUntil ([&] { return held.pageReady(); })) << held.browser().getStatusMessage();
    held.close();
    EXPECT_TRUE (waitUntilNoDescendants (15000));
    EXPECT_EQ (play.badSamples(), 0) << "samples not finite or above the ceiling";
    Access::waitForCalibration (p);
}
