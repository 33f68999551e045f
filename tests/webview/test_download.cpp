// A file the page hands out (an <a download> of its own blob) is offered in a save dialog; a
// dialog left open does not keep the helper alive once the component closes.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>

namespace hm::test
{
    namespace
    {
        // Opens its own X connection on each call and closes it before returning, so it can be
        // polled from waitUntil. It gives false when no display can be opened. It looks only at
        // the direct children of the root window, skips any that are not viewable, and compares
        // each one's WM_NAME with the title exactly.
        bool topLevelWindowNamed (const char* title)
        {
            auto* display = XOpenDisplay (nullptr);
            if (display == nullptr)
                return false;

            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            bool found = false;

            // XQueryTree gives nonzero on success. Only then is there a children list, and that
            // list must be released with XFree.
            if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
            {
                // The loop stops at the first matching window.
                for (unsigned i = 0; i < count && ! found; ++i)
                {
                    char* name = nullptr;
                    XWindowAttributes attributes;

                    if (XGetWindowAttributes (display, children[i], &attributes) != 0
                        && attributes.map_state == IsViewable && XFetchName (display, children[i], &name) != 0
                        && name != nullptr)
                    {
                        found = juce::String (name) == title;
                        // The string XFetchName returns belongs to Xlib and is freed here once it
                        // has been compared.
                        XFree (name);
                    }
                }

                XFree (children);
            }

            XCloseDisplay (display);
            return found;
        }
    } // namespace

    TEST (WebBrowserComponent, PageFileIsOfferedInASaveDialog)
    {
        FixtureSite site;
        auto hellos = std::make_shared<int> (0);
        TestWindow window (WebBrowserComponent::Options {}
                               .withNativeIntegrationEnabled()
                               .withResourceProvider (site.provider())
                               .withEventListener ("fromPage",
                                                   [hellos] (const juce::var& p)
                                                   { *hellos += p["kind"] == juce::var ("hello"); }));
        window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
        // The counter reaching 1 shows the page has loaded. Checking that no "Save File" window
        // exists yet means a dialog seen later can only come from the click below.
        ASSERT_TRUE (waitUntil ([&] { return *hellos == 1; }));
        ASSERT_FALSE (topLevelWindowNamed ("Save File"));

        // Builds a link to a blob the page made itself, with a download name, and clicks it. The
        // script's last value is 'clicked'.
        evaluateToJson (window.browser(), R"(
        const link = document.createElement ("a");
        link.href = URL.createObjectURL (new Blob (['{"sounds": []}'], { type: "application/json" }));
        link.download = "rumbard-sounds.json";
        document.body.appendChild (link);
        link.click();
        'clicked')");

        EXPECT_TRUE (waitUntil ([] { return topLevelWindowNamed ("Save File"); }, 10000));
        // A download must not navigate: the page is still at the provider root.
        EXPECT_EQ (evaluateToJson (window.browser(), "location.href"),
                   "\"" + WebBrowserComponent::getResourceProviderRoot() + "\"");

        // Closing with the dialog still open: the helper ends at once, not after the escalation.
        const auto helper = window.browser().getHelperProcessId();
        // Timed from here, with the save dialog still open, closeBrowser must return within 900 ms
        // and the helper must be gone within 500 ms.
        const auto closing = juce::Time::getMillisecondCounterHiRes();
        window.closeBrowser();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 900.0);
        EXPECT_TRUE (waitUntil ([&] { return ! processExists (helper); }, 500));
        // The dialog's window must disappear as well.
        EXPECT_TRUE (waitUntil ([] { return ! topLevelWindowNamed ("Save File"); }, 5000));
    }
} // namespace hm::test
