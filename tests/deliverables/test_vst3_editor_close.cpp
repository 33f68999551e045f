// The bundle's editor dropped by JUCE's own VST3 hosting the way hosts drop it: a view made and
// released at once to answer "has an editor?", an editor window closed as soon as it is shown,
// and one closed while its page loads. Each drop gives the host its thread back at once and
// leaves no helper or WebKit process behind.
#include "TestSupport.h"
#include "ThreadUsage.h"
#include "Vst3Bundle.h"

#include <ProcessWatch.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace deliverables;

namespace
{
constexpr double rate = 48000;
constexpr int block = 512;

// What a close may take: a few ms of work and X round trips, which a loaded virtual X server
// stretches (as the editor life tests measure); the median stays far from the second the views
// used to take when their helper was still starting.
constexpr double closeLimitMs = 750;
constexpr double closeMedianLimitMs = 100;
constexpr int goneLimitMs = 2500;

enum class Drop
{
    askedForAnEditor,
    closedWhenShown,
    closedWhileLoading
};

struct Case
{
    const char* name;
    Drop drop;
    int delaysMs[3]; // one per round: how long the editor is shown before it closes
};

const Case cases[] = {
    { "view made and released for has-an-editor", Drop::askedForAnEditor, { 0, 0, 0 } },
    { "editor closed as soon as shown", Drop::closedWhenShown, { 0, 0, 0 } },
    { "editor closed while its page loads", Drop::closedWhileLoading, { 100, 400, 900 } },
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Timed
{
    double ms = 0;
    ThreadUsage usage; // the message thread's, during the drop
};

// The drop's part: the whole of hasEditor() for a host's question, else the editor's deletion.
Timed timedDrop (juce::AudioPluginInstance& plugin, const Case& c, int delayMs)
{
    const auto measured = [] (auto&& drop)
    {
        const auto usage = ThreadUsage::now();
        const double start = nowMs();
        drop();
        return Timed { nowMs() - start, ThreadUsage::now() - usage };
    };
    if (c.drop == Drop::askedForAnEditor)
        return measured ([&] { EXPECT_TRUE (plugin.hasEditor()); });

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        ADD_FAILURE() << "no editor";
        return {};
    }
    editor->setTopLeftPosition (60, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    if (delayMs > 0)
        waitUntil ([] { return false; }, delayMs);
    return measured ([&] { editor.reset(); });
}
} // namespace

TEST (Vst3EditorClose, DroppedAtAnyMomentReturnsAtOnceAndLeavesNothing)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";
    ASSERT_TRUE (editortest::adoptOrphans());
    ASSERT_TRUE (editortest::liveDescendants().empty());

    auto plugin = loadBundle (rate, block);
    ASSERT_NE (plugin, nullptr) << RUMBARD_VST3_BUNDLE;
    plugin->prepareToPlay (rate, block);

    std::map<std::string, std::vector<double>> closeMs, goneMs;
    std::map<std::string, Timed> worst;
    std::vector<double> all;
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", round " + juce::String (round + 1));
            const auto [ms, usage] = timedDrop (*plugin, c, c.delaysMs[round]);
            EXPECT_LT (ms, closeLimitMs) << "the drop spent " << usage.describe()
                                         << "; an X round trip right after it took " << screen.roundTripMs() << " ms";
            closeMs[c.name].push_back (ms);
            if (ms >= worst[c.name].ms)
                worst[c.name] = { ms, usage };
            all.push_back (ms);

            const double dropped = nowMs();
            ASSERT_TRUE (waitUntil ([] { return editortest::liveDescendants().empty(); }, goneLimitMs))
                << editortest::liveDescendants().size() << " processes left behind";
            goneMs[c.name].push_back (nowMs() - dropped);
        }
    EXPECT_LT (median (all), closeMedianLimitMs);

    for (const auto& [name, times] : closeMs)
    {
        reportFigure (juce::String (name) + ", close median", median (times), "ms");
        reportFigure (juce::String (name) + ", close worst", worst[name].ms, "ms");
        reportFigure (juce::String (name) + ", close worst, its processor time", worst[name].usage.cpuMs, "ms");
        reportFigure (juce::String (name) + ", close worst, its page faults read from disk",
                      (double) worst[name].usage.majorFaults, "faults");
        reportFigure (juce::String (name) + ", all processes gone, worst",
                      *std::max_element (goneMs[name].begin(), goneMs[name].end()), "ms");
    }

    plugin->releaseResources();
}
