#include "PageResources.h"

#include <VarReaders.h>

#include <cmath>

namespace hm
{
PageResource resourceForPath (const juce::String& url)
{
    auto name = url.upToFirstOccurrenceOf ("?", false, false).fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty() || name == "index.html")
        return PageResource::page;
    if (name == "bridge.js")
        return PageResource::bridge;
    return PageResource::none;
}

juce::String makeSettingsScript (double sampleRate, const juce::String& stateJson, bool hasPageSnapshot)
{
    juce::String saved ("null");
    if (hasPageSnapshot)
        saved = juce::JSON::toString (parseStateText (stateJson), true);

    // A page script cannot end early, or have its end tag taken as text, because of a name.
    saved = saved.replace ("</", "<\\/").replace ("<!--", "\\u003c!--");

    // The processor only ever holds a usable rate; a page still gets a number if it did not.
    if (! std::isfinite (sampleRate) || sampleRate <= 0)
        sampleRate = 48000.0;

    return "<script>window.__HM__ = { sr: " + juce::String (sampleRate, 0)
        + ", userKey: \"rumbard.user\", saved: " + saved + " };</script><script src=\"bridge.js\"></script>";
}

juce::String injectSettings (const juce::String& pageText, const juce::String& settingsScript)
{
    auto i = pageText.indexOf ("<head>");
    if (i < 0)
        return settingsScript + pageText;
    return pageText.substring (0, i + 6) + settingsScript + pageText.substring (i + 6);
}
} // namespace hm
