// The page loads from the provider, sees its initialisation data and talks to C++ both ways.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <iostream>

namespace hm::test
{
    namespace
    {
        // Every payload the page sends on "fromPage", in arrival order. The listener and the test
        // share it through a shared_ptr, so both see the same list.
        struct Inbox
        {
            std::vector<juce::var> events;

            // Returns a copy of the earliest event whose "kind" matches, or nullopt. The waitUntil
            // predicates read nullopt as "not arrived yet".
            std::optional<juce::var> firstOfKind (const juce::String& kind) const
            {
                for (const auto& e : events)
                    if (e["kind"].toString() == kind)
                        return e;
                return std::nullopt;
            }

            // Counts every match instead of stopping at the first. A second echo, for example one
            // the page sends after removing its listener, shows up as 2.
            int count (const juce::String& kind) const
            {
                int n = 0;
                for (const auto& e : events)
                    n += e["kind"].toString() == kind ? 1 : 0;
                return n;
            }
        };

        WebBrowserComponent::Options fixtureOptions (const FixtureSite& site, std::shared_ptr<Inbox> inbox)
        {
            // "inDaw" is given twice so the page can report both values in order. The listener
            // captures the shared_ptr by value, so the inbox lives as long as the browser keeps
            // the listener.
            return WebBrowserComponent::Options {}
                .withNativeIntegrationEnabled()
                .withInitialisationData ("inDaw", true)
                .withInitialisationData ("inDaw", "second")
                .withInitialisationData ("label", "Rumbard")
                .withKeepPageLoadedWhenBrowserIsHidden()
                .withResourceProvider (site.provider())
                .withEventListener ("fromPage",
                                    [inbox] (const juce::var& payload) { inbox->events.push_back (payload); });
        }

        /** Resident (RSS) and proportional (PSS) memory of the helper and WebKit's processes. */
        juce::String memoryFigures (int helper)
        {
            // The helper's own pid goes first, then its children as childProcessesOf lists them.
            auto processes = childProcessesOf (helper);
            processes.insert (processes.begin(), helper);
            // Totals are summed in kilobytes and divided by 1024 only for display, with
            // truncation: 150000 kB shows as 146.
            long resident = 0, proportional = 0;
            juce::StringArray parts;

            for (auto pid : processes)
            {
                resident += residentKilobytes (pid);
                proportional += proportionalKilobytes (pid);
                // The process name is the file name of the target of its /proc/<pid>/exe link.
                const auto name = juce::File ("/proc/" + juce::String (pid) + "/exe").getLinkedTarget().getFileName();
                parts.add (name + " " + juce::String (residentKilobytes (pid) / 1024) + "/"
                           + juce::String (proportionalKilobytes (pid) / 1024));
            }

            return "memory RSS/PSS MB: total " + juce::String (resident / 1024) + "/"
                + juce::String (proportional / 1024) + " (" + parts.joinIntoString (", ") + ")";
        }
    } // namespace

    TEST (WebBrowserComponent, PageLoadsFromProviderAndTalksBothWays)
    {
        FixtureSite site;
        auto inbox = std::make_shared<Inbox>();
        // The clock starts before the window exists, so both figures include creating the window
        // and starting the helper.
        const auto started = juce::Time::getMillisecondCounterHiRes();

        TestWindow window (fixtureOptions (site, inbox));
        auto& browser = window.browser();
        browser.goToURL (WebBrowserComponent::getResourceProviderRoot());

        // Waiting for the running state comes first. The hello wait then measures only the page
        // load, and its failure message carries the browser's status text.
        ASSERT_TRUE (waitUntil ([&] { return browser.getState() == WebBrowserComponent::State::running; }));
        const auto embeddedAfter = juce::Time::getMillisecondCounterHiRes() - started;
        ASSERT_TRUE (waitUntil ([&] { return inbox->firstOfKind ("hello").has_value(); }))
            << browser.getStatusMessage();
        const auto helloAfter = juce::Time::getMillisecondCounterHiRes() - started;

        // The provider saw the root and the script with its query, nothing else.
        EXPECT_EQ (site.requests->joinIntoString (" "), "/ /app.js?v=2");

        // Initialisation data: every value an array, in the order given.
        const auto hello = *inbox->firstOfKind ("hello");
        // The page reports the first "inDaw" value on its own, and the whole list under
        // "inDawAll".
        EXPECT_EQ (hello["inDaw"], juce::var (true));
        EXPECT_EQ (juce::JSON::toString (hello["inDawAll"], true), "[true, \"second\"]");
        EXPECT_EQ (juce::JSON::toString (hello["label"], true), "[\"Rumbard\"]");
        // The expected text is built from UTF-8 bytes, so the accented letter compares as one
        // character.
        EXPECT_EQ (hello["text"].toString(), juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9llo </script> ' \\ \"")));
        EXPECT_EQ ((double) hello["n"], 1.5);
        EXPECT_EQ (hello["storage"], juce::var (true)) << "local storage must work for the page's origin";

        // C++ to page and back: quotes, backslashes, a closing script tag and non-ASCII text survive.
        auto* object = new juce::DynamicObject();
        object->setProperty (
            "text", juce::String (juce::CharPointer_UTF8 ("it's \\ \"q\" </script> \xc3\xbc \xe2\x80\xa8 end")));
        // The list mixes int, double, void and bool. The echo is checked further down by comparing
        // JSON text on both sides.
        object->setProperty ("list", juce::Array<juce::var> { 1, 2.5, juce::var(), false });
        // The var takes the DynamicObject into its reference count, so the raw new needs no
        // delete.
        const juce::var sent (object);
        browser.emitEventIfBrowserIsVisible ("toPage", sent);

        // Waiting for a count of exactly one, not just any echo, means a duplicate echo would make
        // this wait fail.
        ASSERT_TRUE (waitUntil ([&] { return inbox->count ("echo") == 1; }));
        EXPECT_EQ (juce::JSON::toString ((*inbox->firstOfKind ("echo"))["payload"], true),
                   juce::JSON::toString (sent, true));

        // evaluateJavascript: values of every JSON kind, undefined, and a thrown exception.
        EXPECT_EQ (evaluateToJson (browser, "1 + 2"), "3");
        EXPECT_EQ (evaluateToJson (browser, "({ a: [1, 'x', null], b: { c: true } })"),
                   "{\"a\": [1, \"x\", null], \"b\": {\"c\": true}}");
        EXPECT_EQ (evaluateToJson (browser, "document.getElementById ('status').textContent"), "\"ready\"");
        EXPECT_EQ (evaluateToJson (browser, "location.href"),
                   "\"" + WebBrowserComponent::getResourceProviderRoot() + "\"");

        // An undefined value gives a present but void result, not an error.
        const auto undefinedResult = evaluate (browser, "undefined");
        ASSERT_TRUE (undefinedResult.has_value());
        ASSERT_NE (undefinedResult->getResult(), nullptr);
        EXPECT_TRUE (undefinedResult->getResult()->isVoid());

        // A throw gives no result, but an error of type javascriptException.
        const auto thrown = evaluate (browser, "throw new Error ('boom')");
        ASSERT_TRUE (thrown.has_value());
        ASSERT_NE (thrown->getError(), nullptr);
        EXPECT_EQ (thrown->getError()->type, WebBrowserComponent::EvaluationResult::Error::Type::javascriptException);

        // A listener removed by the page gets nothing more.
        EXPECT_EQ (evaluateToJson (browser, "backend.removeEventListener (window.echoToken); 'removed'"),
                   "\"removed\"");
        // 7 is sent after the page removed its listener.
        browser.emitEventIfBrowserIsVisible ("toPage", 7);
        // A further evaluation, then 200 ms of the message loop, give a stray echo time to arrive
        // before the count is checked.
        EXPECT_EQ (evaluateToJson (browser, "'round trip done'"), "\"round trip done\"");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (inbox->count ("echo"), 1);

        // Loading the root again asks the provider again (the page is never taken from a cache).
        inbox->events.clear();
        // The inbox was cleared first, so this wait sees only the new load's hello. Each load asks
        // for the root and the script, so the request list doubles.
        browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
        ASSERT_TRUE (waitUntil ([&] { return inbox->firstOfKind ("hello").has_value(); }));
        EXPECT_EQ (site.requests->joinIntoString (" "), "/ /app.js?v=2 / /app.js?v=2");

        // All of that without GTK or WebKit in this process.
        const auto maps = juce::File ("/proc/self/maps").loadFileAsString();
        // None of these library names may appear among this process's mapped files.
        for (const auto* library : { "libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libsoup" })
            EXPECT_FALSE (maps.contains (library)) << library;

        // Let the picture settle, then keep a screenshot of the virtual screen for a person to look at.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        // The screenshot is written to the output folder, and its path is printed below with the
        // timing and memory figures.
        const auto shot = outputFolder().getChildFile ("webview-fixture.png");
        EXPECT_TRUE (saveScreenshot (shot));

        std::cout << "[ figures  ] window embedded after " << juce::roundToInt (embeddedAfter)
                  << " ms, page said hello after " << juce::roundToInt (helloAfter) << " ms; "
                  << memoryFigures (browser.getHelperProcessId()) << "; screenshot " << shot.getFullPathName()
                  << std::endl;
    }
} // namespace hm::test
