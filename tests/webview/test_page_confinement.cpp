// The page can reach nothing but the provider: no navigation, subresource, fetch or window
// elsewhere, and the provider's "nothing" is an error for the page, not a file or network load.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test
{
    namespace
    {
        /** A listening socket on the loopback address that counts the connections made to it. */
        class LoopbackListener
        {
        public:
            // The address is zeroed, so the port is 0 and the kernel picks a free one, read back
            // through getsockname. The socket is non-blocking, so checking for connections never
            // waits.
            LoopbackListener()
            {
                fd = socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
                bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof address);
                listen (fd, 16);
                socklen_t size = sizeof address;
                getsockname (fd, reinterpret_cast<sockaddr*> (&address), &size);
                port = ntohs (address.sin_port);
            }

            ~LoopbackListener() { close (fd); }

            // Accepts and closes every connection waiting. On the non-blocking socket, accept
            // returns -1 when none are left. The count grows across calls.
            int acceptedConnections()
            {
                for (int client; (client = accept (fd, nullptr, nullptr)) >= 0;)
                {
                    close (client);
                    ++accepted;
                }
                return accepted;
            }

            juce::String url (const juce::String& path) const
            {
                return "http://127.0.0.1:" + juce::String (port) + path;
            }

        private:
            // port is kept in host byte order for url.
            int fd = -1, port = 0, accepted = 0;
        };
    } // namespace

    TEST (WebBrowserComponent, PageCannotLeaveTheProvider)
    {
        LoopbackListener outside;
        // Nothing has connected before the page exists.
        ASSERT_EQ (outside.acceptedConnections(), 0);

        FixtureSite site;
        auto loaded = std::make_shared<int> (0);
        TestWindow window (WebBrowserComponent::Options {}
                               .withNativeIntegrationEnabled()
                               .withResourceProvider (site.provider())
                               .withEventListener ("fromPage",
                                                   [loaded] (const juce::var& p)
                                                   { *loaded += p["kind"] == juce::var ("hello"); }));
        auto& browser = window.browser();
        const auto root = WebBrowserComponent::getResourceProviderRoot();
        browser.goToURL (root);
        ASSERT_TRUE (waitUntil ([&] { return *loaded == 1; })) << browser.getStatusMessage();

        // What the page tries: every road out, each recording its outcome.
        const auto attempt = R"(
        window.outcomes = {};
        const note = (name, value) => { window.outcomes[name] = value; };
        fetch ("URL/fetch").then (() => note ("fetch", "loaded"), () => note ("fetch", "blocked"));
        fetch ("file:///etc/hostname").then (() => note ("file", "loaded"), () => note ("file", "blocked"));
        fetch ("ROOTmissing.js").then (r => note ("missing", r.status), () => note ("missing", "blocked"));
        const image = new Image();
        image.onload = () => note ("image", "loaded");
        image.onerror = () => note ("image", "blocked");
        image.src = "URL/image.png";
        note ("popup", window.open ("URL/popup") === null ? "refused" : "opened");
        const frame = document.createElement ("iframe");
        frame.src = "URL/frame";
        document.body.appendChild (frame);
        'started')";

        // In the script, ROOT becomes the provider root and URL becomes the listener's address.
        // Five outcomes are recorded: fetch, file, missing, image and popup. The frame records
        // nothing and is checked through the listener's count.
        EXPECT_EQ (
            evaluateToJson (browser, juce::String (attempt).replace ("ROOT", root).replace ("URL", outside.url (""))),
            "\"started\"");
        // Polls until all five outcomes have been recorded.
        ASSERT_TRUE (
            waitUntil ([&] { return evaluateToJson (browser, "Object.keys (window.outcomes).length") == "5"; }));
        // The sorted key list, passed as the replacer, fixes the order of the keys. stringify's
        // result is a string, so evaluateToJson gives it quoted, and JSON::toString quotes the
        // expected text in the same way.
        EXPECT_EQ (evaluateToJson (browser, "JSON.stringify (window.outcomes, Object.keys (window.outcomes).sort())"),
                   juce::JSON::toString ("{\"fetch\":\"blocked\",\"file\":\"blocked\",\"image\":\"blocked\","
                                         "\"missing\":404,\"popup\":\"refused\"}",
                                         true));

        // Navigation: by the page itself and from C++, to the network and to a file.
        evaluateToJson (browser, "location.href = '" + outside.url ("/navigate") + "'; 'asked'");
        // Three navigations from C++: to the listener, to a local file, and to another host under
        // a different scheme.
        browser.goToURL (outside.url ("/go"));
        browser.goToURL ("file:///etc/hostname");
        browser.goToURL ("hm://elsewhere/");
        // A second and a half for any of these navigations to take effect.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

        EXPECT_EQ (evaluateToJson (browser, "location.href"), "\"" + root + "\"");
        // The fixture's status element still reads "ready", so the loaded document is the same
        // one, not a reload.
        EXPECT_EQ (evaluateToJson (browser, "document.getElementById ('status').textContent"), "\"ready\"");
        EXPECT_EQ (outside.acceptedConnections(), 0) << "nothing may reach the network";
        // Only the first load sent a hello, so the page was never reloaded.
        EXPECT_EQ (*loaded, 1);
        // site.requests lists the paths the provider was asked for. The missing script was
        // requested there, and the page saw it as a 404.
        EXPECT_TRUE (site.requests->contains ("/missing.js")) << "the provider is asked, and its nothing is a 404";
    }
} // namespace hm::test
