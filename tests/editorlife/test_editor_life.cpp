// The editor's life inside a playing instrument, as a host leads it: opened and closed again and
// again while the audio thread renders, and its web view killed while open (closing it at every
// moment of its life: test_close_moments.cpp). Nothing may crash, stay behind or pile up, and
// the instrument keeps playing.

#include "PlayingProcessor.h"
#include "ShownEditor.h"
#include "StderrCapture.h"

#include <EditorAccess.h>
#include <ProcessWatch.h>
#include <ShowsText.h>
#include <WindowTestSupport.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>

using namespace editorlife;
using editortest::adoptOrphans;
using editortest::cpuMsOf;
using editortest::evaluateToJson;
using editortest::liveDescendants;
using editortest::openDescriptors;
using editortest::processExists;
using editortest::residentKb;
using editortest::waitUntil;
using editortest::waitUntilNoDescendants;
using hm::test::describeFailure;
using hm::test::showsText;
using hm::test::StderrCapture;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitized = true;
#else
constexpr bool addressSanitized = false;
#endif
#else
constexpr bool addressSanitized = false;
#endif

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The page's own way of talking to the plug-in: an event on JUCE's backend.
juce::String toPlugin (hm::WebBrowserComponent& browser, const juce::String& json)
{
    return evaluateToJson (browser, "window.__JUCE__.backend.emitEvent('toPlugin', " + json + "), true");
}

// Counts the "fromPlugin" batches the page receives from now on, in window.lifeBatches.
bool countBatches (hm::WebBrowserComponent& browser)
{
    return evaluateToJson (browser,
                           "window.lifeBatches = 0;"
                           "window.__JUCE__.backend.addEventListener('fromPlugin', () => { ++window.lifeBatches; });"
                           "true")
        == "true";
}

bool pageGotBatches (hm::WebBrowserComponent& browser, int count)
{
    return waitUntil (
        [&] { return evaluateToJson (browser, "window.lifeBatches >= " + juce::String (count)) == "true"; }, 20000);
}

// WebKit's processes linger 1-3 s after their helper; more than this is a process left behind.
constexpr int lingerLimitMs = 15000;

struct Cycle
{
    double openMs, shownMs, helloMs, batchesMs, closeMs, goneMs, viewCpuMs;
    long openRssKb, rssKb;
    int fds;
};
} // namespace

TEST (EditorLife, ThirtyOpenCloseCyclesWhilePlaying)
{
    constexpr int cycles = 30;
    ASSERT_TRUE (adoptOrphans());
    ASSERT_TRUE (liveDescendants().empty());

    RumbardProcessor p;
    PlayingProcessor play (p);
    std::vector<Cycle> figures;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        Cycle c {};
        StderrCapture captured;
        const auto start = now();
        ShownEditor shown (p, cycle % 2 == 0);
        c.openMs = now() - start;
        captured.restore();

        ASSERT_TRUE (waitUntil ([&] { return shown.browser().getState() == hm::WebBrowserComponent::State::running; }))
            << describeFailure (shown.browser(), captured);
        c.shownMs = now() - start;
        ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (shown.get()); }))
            << describeFailure (shown.browser(), captured);
        c.helloMs = now() - start;

        // A little of the editor's normal life: the page takes batches while notes play.
        ASSERT_TRUE (countBatches (shown.browser()));
        ASSERT_TRUE (pageGotBatches (shown.browser(), 3));
        c.batchesMs = now() - start;
        c.openRssKb = residentKb();

        const auto helper = shown.browser().getHelperProcessId();
        ASSERT_GT (helper, 0);
        auto viewProcesses = editortest::descendantsOf (helper);
        EXPECT_GE (viewProcesses.size(), 2u) << "WebKit's web and network processes";
        viewProcesses.push_back (helper);
        c.viewCpuMs = cpuMsOf (viewProcesses);

        const auto closing = now();
        shown.close();
        c.closeMs = now() - closing;
        EXPECT_EQ (p.getActiveEditor(), nullptr);
        EXPECT_TRUE (waitUntil ([&] { return ! processExists (helper); }, 500)) << "the helper ends with its editor";

        ASSERT_TRUE (waitUntilNoDescendants (lingerLimitMs)) << liveDescendants().size() << " processes left behind";
        c.goneMs = now() - closing;
        c.rssKb = residentKb();
        c.fds = openDescriptors();
        figures.push_back (c);
    }

    EXPECT_EQ (play.badSamples(), 0) << "samples not finite or above the ceiling";
    EXPECT_GT (play.notesSent(), 0);
    EXPECT_GT (play.loudest(), 0.0f) << "the notes sounded";

    // From the start of each opening: the editor built, the helper's window embedded, the page's
    // hello, three batches seen; then closing and the last WebKit process gone; the CPU time the
    // helper and WebKit used for the page; this process's memory with the editor open and after
    // closing it, and its open descriptors then.
    std::cout << "[ figures  ] cycle  open  shown  hello  batches  close   gone  view CPU ms  open kB   RSS kB  fds\n";
    for (size_t i = 0; i < figures.size(); ++i)
    {
        const auto& c = figures[i];
        char line[160];
        std::snprintf (
            line, sizeof line, "[ figures  ] %5zu %5.0f %6.0f %6.0f %8.0f %6.0f %6.0f %12.0f %8ld %8ld %4d\n", i + 1,
            c.openMs, c.shownMs, c.helloMs, c.batchesMs, c.closeMs, c.goneMs, c.viewCpuMs, c.openRssKb, c.rssKb, c.fds);
        std::cout << line;
    }

    const auto& first = figures.front();
    const auto& last = figures.back();
    const auto growthKb = last.rssKb - first.rssKb;
    std::cout << "[ figures  ] RSS after cycle 1: " << first.rssKb << " kB, after cycle 2: " << figures[1].rssKb
              << " kB, after cycle " << cycles << ": " << last.rssKb << " kB (growth " << growthKb
              << " kB); descriptors " << first.fds << " -> " << last.fds << "; " << play.blocksRendered()
              << " blocks rendered, " << play.notesSent() << " notes" << std::endl;

    // Every editor, web view, X embedding and socket is given back: descriptors never grow.
    for (const auto& c : figures)
        EXPECT_LE (c.fds, first.fds);

    // Measured here (heap trimmed before each reading): with an editor open this process holds
    // about 5 MB more (mostly the window's 1400 x 900 backing image); after closing it drops back.
    // Cycle 2 (the first editor inside a window) adds about 1 MB once: the window's own first-use
    // caches. From cycle 2 to cycle 30 RSS moved by 20 kB. So: growth over the 30 cycles under
    // 3 MB, and from cycle 2 on under 1 MB, which any leak of 36 kB or more per editor (let alone
    // a window image or a served page of 110 kB) exceeds.
    // Under AddressSanitizer freed memory waits in its quarantine (hundreds of megabytes) before
    // it is reused, so RSS says nothing about leaks there; LeakSanitizer checks those at exit.
    if (! addressSanitized)
    {
        EXPECT_LT (growthKb, 3 * 1024);
        EXPECT_LT (last.rssKb - figures[1].rssKb, 1024);
    }

    Access::waitForCalibration (p);
}

TEST (EditorLife, KilledViewSaysSoAndAReopenedEditorWorks)
{
    ASSERT_TRUE (adoptOrphans());
    ASSERT_TRUE (liveDescendants().empty());

    RumbardProcessor p;
    PlayingProcessor play (p);

    {
        ShownEditor shown (p, false);
        auto& browser = shown.browser();
        ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (shown.get()); })) << browser.getStatusMessage();

        const auto helper = browser.getHelperProcessId();
        ASSERT_GT (helper, 0);
        const auto killing = now();
        ASSERT_EQ (kill (helper, SIGKILL), 0);

        ASSERT_TRUE (waitUntil ([&] { return browser.getState() == hm::WebBrowserComponent::State::stopped; }, 10000));
        const auto noticedMs = now() - killing;
        EXPECT_EQ (browser.getStatusMessage(), "The page view stopped.");
        EXPECT_TRUE (browser.isVisible());
        EXPECT_TRUE (showsText (browser));
        EXPECT_FALSE (processExists (helper));

        // The editor lives on without its view: its timer ticks, a page message still works, and
        // the audio thread is not held up by any of it.
        const auto blocks = play.blocksRendered();
        waitUntil ([] { return false; }, 1000);
        EXPECT_GT (play.blocksRendered() - blocks, 20) << "187 blocks a second in real time";
        const int before = Access::hits (p);
        EditorView::message (shown.get(), json (R"({"type":"engine","m":{"type":"trigger","kind":"rim","vel":0.6}})"));
        EXPECT_GT (Access::hits (p), before);
        EXPECT_EQ (browser.getStatusMessage(), "The page view stopped.");

        std::cout << "[ figures  ] killed helper " << helper << ": the editor showed the view stopped after "
                  << juce::roundToInt (noticedMs) << " ms" << std::endl;
        shown.close();
    }

    const auto closing = now();
    ASSERT_TRUE (waitUntilNoDescendants (lingerLimitMs)) << liveDescendants().size() << " processes left behind";
    std::cout << "[ figures  ] after the killed view's editor closed, its WebKit processes were gone in "
              << juce::roundToInt (now() - closing) << " ms" << std::endl;

    // A new editor works as the first did, and a stroke sent the page's way reaches the engine.
    {
        ShownEditor shown (p, false);
        auto& browser = shown.browser();
        ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (shown.get()); })) << browser.getStatusMessage();
        EXPECT_EQ (browser.getStatusMessage(), "");
        ASSERT_TRUE (countBatches (browser));
        EXPECT_TRUE (pageGotBatches (browser, 3));

        // Quiet the notes (a held roll goes on striking) so that the page's stroke counts alone.
        play.setNotesEnabled (false);
        ASSERT_TRUE (play.waitForBlocks (60, 10000));
        const int before = Access::hits (p);
        ASSERT_EQ (toPlugin (browser, R"({ type: 'engine', m: { type: 'trigger', kind: 'rim', vel: 0.7 } })"), "true");
        EXPECT_TRUE (waitUntil ([&] { return Access::hits (p) == before + 1; }, 10000)) << Access::hits (p) - before;
        play.setNotesEnabled (true);
        shown.close();
    }

    EXPECT_TRUE (waitUntilNoDescendants (lingerLimitMs)) << liveDescendants().size() << " processes left behind";
    EXPECT_EQ (play.badSamples(), 0) << "samples not finite or above the ceiling";
    Access::waitForCalibration (p);
}
