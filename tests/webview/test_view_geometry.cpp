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

        // The fixture page in a 900 x 600 window of its own, asked to load.
        struct ShownPage
        {
            FixtureSite site;
            std::shared_ptr<juce::Array<juce::var>> events = std::make_shared<juce::Array<juce::var>>();
            TestWindow window { optionsCounting (site, events), 900, 600 };

            ShownPage() { window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot()); }
            bool loads()
            {
                return waitUntil ([this] { return events->size() == 1; });
            }
        };
    } // namespace

    TEST (WebBrowserComponent, PageFollowsEverySizeOfTheComponent)
    {
        ShownPage page;
        ASSERT_TRUE (page.loads());
        auto& window = page.window;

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

    // A resize of the helper's window that JUCE's loop does not see at once (its event taken into
    // Xlib's queue by a round trip, JUCE's answer left in Xlib's buffer) went unanswered for good
    // on an idle display.
    TEST (WebBrowserComponent, HelpersWindowResizedUnseenIsBroughtBackToTheViewsSize)
    {
        ShownPage page;
        ASSERT_TRUE (page.loads());
        auto& window = page.window;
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
