// A person's mouse and keyboard reach the page inside the embedded window.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace hm::test
{
    TEST (WebBrowserComponent, MouseAndKeyboardReachThePage)
    {
        FixtureSite site;
        // Collects every event the page sends. The first one is taken as the sign that the page is
        // up.
        auto events = std::make_shared<juce::Array<juce::var>>();
        TestWindow window (WebBrowserComponent::Options {}
                               .withNativeIntegrationEnabled()
                               .withResourceProvider (site.provider())
                               .withEventListener ("fromPage", [events] (const juce::var& p) { events->add (p); }));
        window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
        ASSERT_TRUE (waitUntil ([&] { return events->size() == 1; }));
        // A further 300 ms of the message loop before any input is faked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        // A connection of the test's own, used to fake X input through XTest.
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        // The click is aimed at (100, 120) relative to the window's top left on screen.
        const auto origin = window.getScreenPosition();
        XTestFakeMotionEvent (display, -1, origin.x + 100, origin.y + 120, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);

        // Scans every event recorded so far for one of the given kind.
        const auto has = [&] (const juce::String& kind)
        {
            for (const auto& e : *events)
                if (e["kind"] == juce::var (kind))
                    return true;
            return false;
        };

        EXPECT_TRUE (waitUntil ([&] { return has ("click"); }, 5000));

        // The keycode for the letter k in the current keymap, pressed and released.
        const auto key = XKeysymToKeycode (display, XK_k);
        XTestFakeKeyEvent (display, key, True, CurrentTime);
        XTestFakeKeyEvent (display, key, False, CurrentTime);
        XFlush (display);
        EXPECT_TRUE (waitUntil ([&] { return has ("key"); }, 5000));
        XCloseDisplay (display);

        // The click landed where it was aimed, in the page's own coordinates.
        for (const auto& e : *events)
        {
            // Every click the page reported must read exactly (100, 120), the offset used above,
            // and no other field. The expected text is JSON::toString's one-line format.
            if (e["kind"] == juce::var ("click"))
            {
                EXPECT_EQ (juce::JSON::toString (e, true), "{\"kind\": \"click\", \"x\": 100, \"y\": 120}");
            }
        }
    }
} // namespace hm::test
