// Hidden views: events need the component's visible flag; the page stays loaded only when
// the options ask for it, and otherwise comes back (from the provider) when shown again.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>

namespace hm::test
{
    TEST (WebBrowserComponent, HiddenViewKeepsOrUnloadsItsPageAsAsked)
    {
        for (const bool keep : { true, false })
        {
            SCOPED_TRACE (keep ? "kept loaded" : "unloaded while hidden");

            FixtureSite site;
            auto events = std::make_shared<juce::Array<juce::var>>();
            auto options = WebBrowserComponent::Options {}
                               .withNativeIntegrationEnabled()
                               .withResourceProvider (site.provider())
                               .withEventListener ("fromPage", [events] (const juce::var& p) { events->add (p); });
            if (keep)
                options = options.withKeepPageLoadedWhenBrowserIsHidden();

            TestWindow window (options);
            auto& browser = window.browser();
            browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
            ASSERT_TRUE (waitUntil ([&] { return events->size() == 1; }));
            evaluateToJson (browser, "window.marker = 'still here'");

            // Not visible: no event reaches the page.
            browser.setVisible (false);
            browser.emitEventIfBrowserIsVisible ("toPage", "while hidden");
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            EXPECT_EQ (events->size(), 1);

            if (keep)
            {
                EXPECT_EQ (evaluateToJson (browser, "location.href"),
                           "\"" + WebBrowserComponent::getResourceProviderRoot() + "\"");
                EXPECT_EQ (evaluateToJson (browser, "window.marker"), "\"still here\"");
            }
            else
            {
                EXPECT_TRUE (
                    waitUntil ([&] { return evaluateToJson (browser, "location.href") == "\"about:blank\""; }));
            }

            browser.setVisible (true);

            if (! keep)
            {
                ASSERT_TRUE (waitUntil ([&] { return events->size() == 2; })) << "the page loads again when shown";
            }

            browser.emitEventIfBrowserIsVisible ("toPage", "visible");
            ASSERT_TRUE (waitUntil ([&] { return events->getLast()["kind"] == juce::var ("echo"); }));
            EXPECT_EQ (events->getLast()["payload"], juce::var ("visible"));
            EXPECT_EQ (site.requests->size(), keep ? 2 : 4);
        }
    }
} // namespace hm::test
