// The page always fills the component exactly, however it is resized and even when the helper's
// window changes size where JUCE's loop does not see it, and several views (as with several
// plug-in windows open at once) each run their own page side by side.
#include "EmbeddedWindow.h"
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>

namespace hm::test
{
    namespace
    {
        WebBrowserComponent::Options optionsCounting (const FixtureSite& site,
                                                      std::shared_ptr<juce::Array<juce::var>> events)
        {
            return WebBrowserComponent::Options {}
                .withNativeIntegrationEnabled()
                .withResourceProvider (site.provider())
                .withEventListener ("fromPage", [events] (const juce::var& p) { events->add (p); });
        }
    } // namespace

    TEST (WebBrowserComponent, PageFollowsEverySizeOfTheComponent)
    {
        FixtureSite site;
        auto events = std::make_shared<juce::Array<juce::var>>();
        TestWindow window (optionsCounting (site, events), 900, 600);
        window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
        ASSERT_TRUE (waitUntil ([&] { return events->size() == 1; }));

        for (const auto size :
             { juce::Point<int> (900, 600), juce::Point<int> (1400, 900), juce::Point<int> (640, 480) })
        {
            window.setSize (size.x, size.y);
            const auto expected = "[" + juce::String (size.x) + ", " + juce::String (size.y) + "]";
            EXPECT_TRUE (waitUntil (
                [&] { return evaluateToJson (window.browser(), "[innerWidth, innerHeight]") == expected; }, 5000))
                << expected << " but the page has " << evaluateToJson (window.browser(), "[innerWidth, innerHeight]");
        }
    }

    // An X event that a round trip on JUCE's connection took in waits in Xlib's queue, where JUCE's
    // loop does not look until the socket has data again; on an idle display it waited for good.
    TEST (WebBrowserComponent, HelpersWindowResizedUnseenIsBroughtBackToTheViewsSize)
    {
        FixtureSite site;
        auto events = std::make_shared<juce::Array<juce::var>>();
        TestWindow window (optionsCounting (site, events), 900, 600);
        window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
        ASSERT_TRUE (waitUntil ([&] { return events->size() == 1; }));
        ASSERT_TRUE (waitUntil ([&] { return embeddedWindowSize (window) == juce::Rectangle<int> (900, 600); }))
            << embeddedWindowSize (window).toString();

        for (int round = 0; round < 3; ++round)
        {
            ASSERT_TRUE (resizeEmbeddedWindowUnnoticed (window, 300, 200));
            EXPECT_TRUE (
                waitUntil ([&] { return embeddedWindowSize (window) == juce::Rectangle<int> (900, 600); }, 3000))
                << "round " << round << ": the helper's window stayed " << embeddedWindowSize (window).toString();
            EXPECT_TRUE (waitUntil (
                [&] { return evaluateToJson (window.browser(), "[innerWidth, innerHeight]") == "[900, 600]"; }, 5000))
                << evaluateToJson (window.browser(), "[innerWidth, innerHeight]");
        }
    }

    TEST (WebBrowserComponent, SeveralViewsRunSideBySide)
    {
        FixtureSite site;
        auto first = std::make_shared<juce::Array<juce::var>>();
        auto second = std::make_shared<juce::Array<juce::var>>();
        TestWindow one (optionsCounting (site, first), 600, 400);
        TestWindow two (optionsCounting (site, second), 600, 400);
        two.setTopLeftPosition (700, 40);
        one.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
        two.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());

        ASSERT_TRUE (waitUntil ([&] { return first->size() == 1 && second->size() == 1; }));
        EXPECT_NE (one.browser().getHelperProcessId(), two.browser().getHelperProcessId());
        EXPECT_EQ ((*first)[0]["storage"], juce::var (true));
        EXPECT_EQ ((*second)[0]["storage"], juce::var (true));

        // Each page gets only its own events.
        one.browser().emitEventIfBrowserIsVisible ("toPage", "to one");
        two.browser().emitEventIfBrowserIsVisible ("toPage", "to two");
        ASSERT_TRUE (waitUntil ([&] { return first->size() == 2 && second->size() == 2; }));
        EXPECT_EQ ((*first)[1]["payload"], juce::var ("to one"));
        EXPECT_EQ ((*second)[1]["payload"], juce::var ("to two"));
    }
} // namespace hm::test
