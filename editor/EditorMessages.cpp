// The page's "toPlugin" messages. Every field is read leniently: an absent field or one of
// another kind takes its default, and a type outside the protocol does nothing.

#include "Editor.h"

#include <VarReaders.h>

namespace hm
{
template <class Glue>
void Editor<Glue>::handlePageMessage (juce::var payload)
{
    auto& p = processorRef;
    const auto type = payload["type"].toString();

    if (type == "hello")
    {
        pageReady = true;
        lastLayoutVersion = -1;
        stateChanges.pageLoading();
    }
    else if (type == "copy")
    {
        juce::SystemClipboard::copyTextToClipboard (payload["text"].toString());
    }
    else if (type == "engine")
    {
        p.applyPageEngineMessage (payload["m"]);
    }
    else if (type == "wet")
    {
        p.setWet ((float) numberOr (payload["v"], 0.0));
    }
    else if (type == "roomSize")
    {
        p.setRoomSeconds (numberOr (payload["v"], 2.6));
    }
    else if (type == "snap")
    {
        const auto text = juce::JSON::toString (payload["s"], true);
        const auto stored = p.getPageSettings().stateJson;

        // A restored state that the timer has not yet reloaded the page for: what this page
        // sends now is what it held before, not a change.
        if (p.getStateVersion() != lastStateVersion)
            stateChanges.pageLoading();

        p.storePageSnapshot (text);
        pageSnapshot = text;
        stateChanges.snapshot (stored, text, juce::Time::getMillisecondCounterHiRes());
    }
}
} // namespace hm
