// Hidden views: events need the component's visible flag; the page stays loaded only when
// the options ask for it, and otherwise comes back (from the provider) when shown again.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <WindowHider.h>
#include <X11/Xatom.h>

namespace hm::test
{
    // Runs twice, with and without the keep option. Each pass builds its own site, window and
    // event list, so request counts start from zero.
    TEST (WebBrowserComponent, HiddenViewKeepsOrUnloadsItsPageAsAsked)
    {
        for (const bool keep : { true, false })
        {
            SCOPED_TRACE (keep ? "kept loaded" : "unloaded while hidden");

            FixtureSite site;
            auto events = std::make_shared<juce::Array<juce::var>>();
            // Each with... call returns a changed Options, which is why the keep option is
            // assigned back to options.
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
            // The marker lets the kept case prove the same document survived, rather than a fresh
            // load of the same URL.
            evaluateToJson (browser, "window.marker = 'still here'");

            // Not visible: no event reaches the page.
            browser.setVisible (false);
            // Once the component is not visible, the emit must be dropped. The 300 ms of message
            // loop give a late echo time to appear before the count is checked.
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
                // Without the keep option, the hidden page is replaced by about:blank.
                EXPECT_TRUE (
                    waitUntil ([&] { return evaluateToJson (browser, "location.href") == "\"about:blank\""; }));
            }

            browser.setVisible (true);

            if (! keep)
            {
                // Shown again, the page loads anew from the provider and sends a second hello.
                ASSERT_TRUE (waitUntil ([&] { return events->size() == 2; })) << "the page loads again when shown";
            }

            browser.emitEventIfBrowserIsVisible ("toPage", "visible");
            // The echo of "visible" must be the newest event.
            ASSERT_TRUE (waitUntil ([&] { return events->getLast()["kind"] == juce::var ("echo"); }));
            EXPECT_EQ (events->getLast()["payload"], juce::var ("visible"));
            // Each load requests the root and the script: 2 requests for one load, 4 when the page
            // was reloaded.
            EXPECT_EQ (site.requests->size(), keep ? 2 : 4);
        }
    }
} // namespace hm::test

namespace hm::test
{
    namespace
    {
        // What GTK looks at to learn that a window manager runs and marks hidden windows itself
        // (_NET_WM_STATE_HIDDEN), as desktop window managers do: a check window named on the root
        // window and on itself, and the hints it supports. GTK then no longer takes an unmapped
        // window for an iconified one.
        struct HidingWindowManager
        {
            ::Display* display;
            ::Window root = DefaultRootWindow (display);
            ::Window check = XCreateSimpleWindow (display, root, -10, -10, 1, 1, 0, 0, 0);
            ::Atom checkAtom = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
            ::Atom supportedAtom = XInternAtom (display, "_NET_SUPPORTED", False);

            // Both the root and the check window get _NET_SUPPORTING_WM_CHECK set to the check
            // window's id, one 32-bit item. The root also lists the two supported state atoms.
            explicit HidingWindowManager (::Display* d) : display (d)
            {
                const ::Atom supported[] = { XInternAtom (display, "_NET_WM_STATE", False),
                                             XInternAtom (display, "_NET_WM_STATE_HIDDEN", False) };
                for (const auto w : { root, check })
                    XChangeProperty (display, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                                     reinterpret_cast<const unsigned char*> (&check), 1);
                XChangeProperty (display, root, supportedAtom, XA_ATOM, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*> (supported), 2);
                // The sync puts the properties on the server before the test window and its helper
                // are created.
                XSync (display, False);
            }

            // Removing the properties and the check window leaves the root as it was for anything
            // that runs later.
            ~HidingWindowManager()
            {
                XDeleteProperty (display, root, checkAtom);
                XDeleteProperty (display, root, supportedAtom);
                XDestroyWindow (display, check);
                XSync (display, False);
            }
        };

        // Animation frames the page has had since the counter started, and whether it is hidden.
        struct PageFrames
        {
            // -1 marks a reading where the evaluation gave no array.
            int frames = -1;
            juce::String visibility;
        };

        PageFrames pageFrames (WebBrowserComponent& browser)
        {
            // One script reads both values, so the frame count and the visibility come from the
            // same moment.
            const auto outcome = evaluate (browser, "[window.__frames, document.visibilityState]");
            PageFrames p;
            if (outcome.has_value() && outcome->getResult() != nullptr && outcome->getResult()->isArray())
            {
                p.frames = (int) (*outcome->getResult())[0];
                p.visibility = (*outcome->getResult())[1].toString();
            }
            return p;
        }
    } // namespace

    // Hides and shows the window ten times from outside; the page follows each time.
    void expectNoFramesWhileUnmapped (const WindowHider& outside)
    {
        FixtureSite site;
        auto events = std::make_shared<juce::Array<juce::var>>();
        TestWindow window (WebBrowserComponent::Options {}
                               .withNativeIntegrationEnabled()
                               .withKeepPageLoadedWhenBrowserIsHidden()
                               .withResourceProvider (site.provider())
                               .withEventListener ("fromPage", [events] (const juce::var& p) { events->add (p); }));
        auto& browser = window.browser();
        browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
        ASSERT_TRUE (waitUntil ([&] { return events->size() == 1; }));
        const auto helper = browser.getHelperProcessId();
        const auto processes = childProcessesOf (helper).size();

        // The counter rises only while the page is given animation frames, since each frame
        // requests the next.
        evaluateToJson (browser, "window.__frames = 0; (function f() { __frames++; requestAnimationFrame(f); })()");
        // Takes one reading, then waits up to 3 s for more than five further frames.
        const auto framesGoOn = [&]
        {
            const auto before = pageFrames (browser).frames;
            return waitUntil ([&] { return pageFrames (browser).frames > before + 5; }, 3000);
        };
        ASSERT_TRUE (framesGoOn()) << "a shown page gets animation frames";
        EXPECT_EQ (pageFrames (browser).visibility, "visible");

        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE ("hidden and shown " + juce::String (round + 1) + " times");
            outside.setShown (window, false);
            // The time is taken right after the hide request, so hiddenAfter is how long the page
            // took to notice.
            const auto unmapped = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (waitUntil ([&] { return pageFrames (browser).visibility == "hidden"; }, 1000))
                << "the page's document is hidden within a second";
            const auto hiddenAfter = juce::Time::getMillisecondCounterHiRes() - unmapped;
            const auto stopped = pageFrames (browser).frames;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
            // One frame past the reading is tolerated. Any more within 400 ms means frames went on
            // while unmapped.
            EXPECT_LE (pageFrames (browser).frames, stopped + 1) << "a hidden page gets no animation frames";

            // Events go on reaching the page: it keeps up with everything while nobody sees it.
            browser.emitEventIfBrowserIsVisible ("toPage", round);
            // The wait matches this round's number, so an echo from an earlier round cannot
            // satisfy it.
            ASSERT_TRUE (waitUntil ([&] { return events->getLast()["payload"] == juce::var (round); }));

            outside.setShown (window, true);
            ASSERT_TRUE (waitUntil ([&] { return pageFrames (browser).visibility == "visible"; }, 1000))
                << "shown again within a second";
            EXPECT_TRUE (framesGoOn()) << "frames resume once it is shown";

            // The timing is printed for the first round only.
            if (round == 0)
                std::cout << "[ figures  ] the page was hidden " << juce::roundToInt (hiddenAfter)
                          << " ms after its window was unmapped" << std::endl;
        }

        // The number of child processes must equal the count taken before the first round.
        EXPECT_EQ (childProcessesOf (helper).size(), processes) << "hiding starts or leaves no process";
        EXPECT_EQ (browser.getStatusMessage(), "");
    }

    TEST (WebBrowserComponent, PageInAnUnmappedWindowGetsNoFramesAndStillHearsEvents)
    {
        // The first pass runs with no manager, the second with one. The optional's destructor runs
        // at the end of each pass, before the WindowHider declared above it, so the display is
        // still open for the cleanup.
        for (const bool windowManager : { false, true })
        {
            SCOPED_TRACE (windowManager ? "under a window manager that marks hidden windows itself"
                                        : "with no window manager");
            WindowHider outside;
            // Every later step needs the hider's display connection, so the pass stops here
            // without one.
            ASSERT_NE (outside.display, nullptr);
            std::optional<HidingWindowManager> manager;
            if (windowManager)
                manager.emplace (outside.display);
            expectNoFramesWhileUnmapped (outside);
        }
    }
} // namespace hm::test
