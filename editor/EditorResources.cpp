// The editor's resource provider: the page with its settings script, and the bridge.

#include "Editor.h"
#include "PageResources.h"
#include "WebResources.h"

namespace hm
{
// Answers each request of the web view by its path: the bridge script as stored, the page with a
// settings script built from the processor's current settings, or no resource.
template <class Glue>
std::optional<WebBrowserComponent::Resource> Editor<Glue>::serveResource (const juce::String& url)
{
    // Copies raw bytes into the byte vector a Resource carries.
    auto bytesOf = [] (const char* data, size_t size)
    {
        auto* p = reinterpret_cast<const std::byte*> (data);
        return std::vector<std::byte> (p, p + size);
    };

    switch (resourceForPath (url))
    {
        case PageResource::bridge:
            return WebBrowserComponent::Resource { bytesOf (webresources::bridgeJs, webresources::bridgeJsSize),
                                                   "text/javascript" };

        case PageResource::page:
        {
            const auto settings = processorRef.getPageSettings();
            auto pageText = juce::String::fromUTF8 (webresources::indexHtml, (int) webresources::indexHtmlSize);
            // The settings script goes right after the page's "<head>", so it runs before the
            // page's own scripts.
            auto page = injectSettings (
                pageText, makeSettingsScript (settings.sampleRate, settings.stateJson, settings.hasPageSnapshot));
            auto utf8 = page.toRawUTF8();
            // The length is taken in UTF-8 bytes, not characters, so text beyond ASCII is not cut
            // off.
            return WebBrowserComponent::Resource { bytesOf (utf8, page.getNumBytesAsUTF8()), "text/html" };
        }

        case PageResource::none:
            break;
    }
    return std::nullopt;
}
} // namespace hm
