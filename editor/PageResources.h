#pragma once

#include <juce_core/juce_core.h>

// How the editor's resource provider answers a path, and the page it serves with the settings
// script that tells the page its sample rate, storage key and stored snapshot.
namespace hm
{
enum class PageResource
{
    none,
    page,
    bridge
};

// The last path segment before any query decides: "" or "index.html" the page, "bridge.js"
// the bridge, exactly and case-sensitively; anything else nothing.
PageResource resourceForPath (const juce::String& url);

// The script put in front of the page's own content. The snapshot is read and written again on
// one line (null when there is none or it is not JSON), with "</" written as "<\/" and "<!--"
// as "\u003c!--" so that no text inside it can end or change the script element.
juce::String makeSettingsScript (double sampleRate, const juce::String& stateJson, bool hasPageSnapshot);

// The page with the settings script right after its first "<head>" (or in front of it all).
juce::String injectSettings (const juce::String& pageText, const juce::String& settingsScript);
} // namespace hm
