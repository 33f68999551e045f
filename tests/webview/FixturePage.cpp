/*
 * Serves a fixed HTML page and its script from memory through a resource provider, and logs the
 * path of every request. The page loads its script as "app.js?v=2", so the provider strips the
 * query before matching names. textResource turns any text into a resource made of its UTF-8
 * bytes.
 */
#include "FixturePage.h"

namespace hm::test
{
    namespace
    {
        // The script is referenced with a query string, which the provider has to strip to serve
        // /app.js.
        const char* const page = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>fixture</title>
<style>
  body { margin: 0; background: #1d4f7a; color: #ffffff; font: 28px sans-serif; }
  #box { position: absolute; left: 40px; top: 40px; width: 320px; height: 200px; background: #e89a2c; }
  #status { position: absolute; left: 40px; top: 270px; }
</style>
<script src="app.js?v=2"></script>
</head>
<body><div id="box"></div><p id="status">waiting</p></body>
</html>
)";

        // The hello event's text carries a non-ASCII letter, "</script>", quotes and a backslash,
        // and the first "toPage" listener throws before the one that echoes.
        const char* const script = R"(
const backend = window.__JUCE__.backend;
const data = window.__JUCE__.initialisationData;

function storageWorks () {
    try {
        localStorage.setItem ("fixture.check", "kept");
        return localStorage.getItem ("fixture.check") === "kept";
    } catch (e) {
        return false;
    }
}

// The first listener throws; the second must still get every event.
backend.addEventListener ("toPage", () => { throw new Error ("a failing listener"); });
window.echoToken = backend.addEventListener ("toPage", (payload) => {
    backend.emitEvent ("fromPage", { kind: "echo", payload: payload });
});

document.addEventListener ("mousedown", (e) => backend.emitEvent ("fromPage", { kind: "click", x: e.clientX, y: e.clientY }));
document.addEventListener ("keydown", (e) => backend.emitEvent ("fromPage", { kind: "key", key: e.key }));

document.addEventListener ("DOMContentLoaded", () => {
    document.getElementById ("status").textContent = "ready";
    backend.emitEvent ("fromPage", {
        kind: "hello",
        inDaw: data.inDaw !== undefined ? data.inDaw[0] : null,
        inDawAll: data.inDaw,
        label: data.label,
        storage: storageWorks(),
        text: "h\u00e9llo </script> ' \\ \"",
        n: 1.5
    });
});
)";
    } // namespace

    WebBrowserComponent::Resource textResource (const juce::String& text, const juce::String& mimeType)
    {
        const auto utf8 = text.toStdString();
        WebBrowserComponent::Resource resource;
        resource.mimeType = mimeType;

        // Each UTF-8 byte is copied as it is, with no terminating zero.
        for (auto c : utf8)
            resource.data.push_back (static_cast<std::byte> (c));

        return resource;
    }

    WebBrowserComponent::ResourceProvider FixtureSite::provider() const
    {
        // The lambda captures a copy of the shared pointer, so the log stays alive as long as the
        // provider does and is the same list the FixtureSite holds.
        return [requested = requests] (const juce::String& path) -> std::optional<WebBrowserComponent::Resource>
        {
            requested->add (path);
            // "/app.js?v=2" becomes "/app.js", and a path without "?" is kept whole.
            const auto name = path.upToFirstOccurrenceOf ("?", false, false);

            if (name == "/" || name == "/index.html")
                return textResource (page, "text/html");

            if (name == "/app.js")
                return textResource (script, "text/javascript");

            // Any other path gets no resource.
            return std::nullopt;
        };
    }
} // namespace hm::test
