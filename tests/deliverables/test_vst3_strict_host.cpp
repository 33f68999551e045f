// Two and three instances of the bundle in a host whose run loop breaks when its list of
// descriptors changes while it calls one of them (StrictHost.h): loaded and activated with no
// editor open, then their editors opened and closed in every order, each time until the page's
// window is in place, and last a view whose helper dies. The plug-in never changes the loop's
// list from inside one of its calls, and every call it makes into the host comes on the host's
// thread. Any X error fails the test, as the host's own handler would end the host.
// Before X11's declarations, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "StrictHost.h"

#include <ProcessWatch.h>
#include <XErrorWatch.h>

#include <csignal>
#include <XScreen.h>

using namespace deliverables;

namespace
{
struct Step
{
    int instance;
    bool open;
};

// Each editor opened and closed, the other's window open or not, in every order.
const std::vector<std::vector<Step>> orders = {
    { { 0, true }, { 1, true }, { 0, false }, { 1, false } },
    { { 0, true }, { 1, true }, { 1, false }, { 0, false } },
    { { 1, true }, { 0, true }, { 0, false }, { 1, false } },
    { { 1, true }, { 0, true }, { 1, false }, { 0, false } },
    { { 0, true }, { 0, false }, { 1, true }, { 1, false } },
    // A third instance among them.
    { { 0, true }, { 1, true }, { 2, true }, { 1, false }, { 0, false }, { 2, false } },
};

std::string callsOffTheHostThread (StrictInstance& instance)
{
    std::string off;
    for (const auto& call : instance.takeCalls())
        if (! call.onHostThread)
            off += call.what + "; ";
    return off;
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    return all;
}
} // namespace

TEST (Vst3StrictHost, TwoOrThreeInstancesAndTheirEditorsInEveryOrderLeaveTheHostsLoopAlone)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    xerrors::nameConnection (display, "the strict host's connection");

    {
        StrictModule module (RUMBARD_VST3_BUNDLE);
        ASSERT_NE (module.getFactory(), nullptr) << RUMBARD_VST3_BUNDLE;
        StrictRunLoop loop;
        StrictInstance first (*module.getFactory(), loop, display), second (*module.getFactory(), loop, display),
            third (*module.getFactory(), loop, display);
        ASSERT_TRUE (first.isValid() && second.isValid() && third.isValid());
        StrictInstance* instances[] = { &first, &second, &third };

        // A project loaded: a saved state, the processing set-up and activation, no editor open.
        const auto saved = first.state();
        for (auto* instance : instances)
            instance->load (saved, 48000);
        loop.runUntil ([] { return false; }, 1500);
        for (auto* instance : instances)
            EXPECT_EQ (callsOffTheHostThread (*instance), "") << "called the host off its thread at load";

        for (size_t o = 0; o < orders.size(); ++o)
        {
            SCOPED_TRACE ("order " + std::to_string (o + 1));
            for (const auto& step : orders[o])
            {
                auto& instance = *instances[step.instance];
                if (step.open)
                {
                    ASSERT_TRUE (instance.open (40 + 400 * step.instance)) << "no view";
                    EXPECT_TRUE (loop.runUntil ([&] { return instance.pageEmbedded(); }, 90000))
                        << "the page's window never came";
                }
                else
                {
                    instance.close();
                }
                loop.runUntil ([] { return false; }, 300);
                EXPECT_EQ (joined (loop.changesDuringCalls()), "") << "the loop's list changed inside its own calls";
                for (auto* each : instances)
                    EXPECT_EQ (callsOffTheHostThread (*each), "");
            }
        }

        // A helper that dies with its page shown: the view says so and keeps its descriptors.
        SCOPED_TRACE ("helper killed");
        ASSERT_TRUE (first.open (40));
        ASSERT_TRUE (loop.runUntil ([&] { return first.pageEmbedded(); }, 90000)) << "the page's window never came";
        const auto helpers = editortest::liveChildrenNamed (editortest::webViewHelperName);
        ASSERT_EQ (helpers.size(), 1u);
        kill (helpers.front(), SIGKILL);
        EXPECT_TRUE (loop.runUntil (
            [] { return editortest::liveChildrenNamed (editortest::webViewHelperName).empty(); }, 20000));
        loop.runUntil ([] { return false; }, 1000);
        first.close();
        loop.runUntil ([] { return false; }, 300);
        EXPECT_EQ (joined (loop.changesDuringCalls()), "") << "the loop's list changed inside its own calls";
        for (auto* each : instances)
            EXPECT_EQ (callsOffTheHostThread (*each), "");
    }

    xerrors::forgetConnection (display);
    XCloseDisplay (display);
}
