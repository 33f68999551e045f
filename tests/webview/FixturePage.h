#pragma once

#include "WebBrowserComponent.h"

#include <memory>

namespace hm::test
{
    /** A small page served by a resource provider: "/" (or "/index.html") and "/app.js".
        On load it emits "fromPage" {kind "hello", ...} with what it saw of
        window.__JUCE__.initialisationData and local storage; every "toPage" event is sent back
        as "fromPage" {kind "echo", payload}. It paints a blue page with an orange box. */
    struct FixtureSite
    {
        /** Every path the provider was asked for, in order. */
        std::shared_ptr<juce::StringArray> requests = std::make_shared<juce::StringArray>();

        WebBrowserComponent::ResourceProvider provider() const;
    };

    WebBrowserComponent::Resource textResource (const juce::String& text, const juce::String& mimeType);
} // namespace hm::test
