// The editor's timer: the reload after a restored state, and the "fromPlugin" batch.

#include "BatchMessages.h"
#include "Editor.h"

#include <cmath>

namespace hm
{
template <class Glue>
void Editor<Glue>::timerCallback()
{
    if (processorRef.stateVersion.load() != lastStateVersion)
    {
        lastStateVersion = processorRef.stateVersion.load();
        pageReady = false;
        browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
        return;
    }

    if (! pageReady)
        return;

    browser.emitEventIfBrowserIsVisible ("fromPlugin", makeBatch());
}

template <class Glue>
juce::var Editor<Glue>::makeBatch()
{
    auto& p = processorRef;
    juce::Array<juce::var> list;

    {
        const juce::SpinLock::ScopedLockType lock (p.engineLock);
        const auto& e = *p.engine;

        if (e.version != lastLayoutVersion)
        {
            lastLayoutVersion = e.version;
            auto layout = makeEngineMessage ("layout", e.version);
            layout->setProperty ("N", e.N);
            layout->setProperty ("f", toVarArray (e.mF));
            layout->setProperty ("floor", false);

            juce::Array<juce::var> modes;
            for (const auto& row : MEMBRANE)
                modes.add (juce::Array<juce::var> { row.m, row.n, row.j });
            layout->setProperty ("modes", modes);
            list.add (wrapEngineMessage (layout));
        }

        auto frame = makeEngineMessage ("frame", e.version);
        frame->setProperty ("en", toVarArray (e.men));
        frame->setProperty ("glide", e.glideF);
        frame->setProperty ("hits", e.hits);
        frame->setProperty ("pos", e.curPos);
        frame->setProperty ("boom", std::abs (e.boom.y1));
        frame->setProperty ("choke", e.params.choke);
        list.add (wrapEngineMessage (frame));

        for (const auto& sync : p.pendingSyncs)
        {
            juce::DynamicObject::Ptr item (new juce::DynamicObject());
            item->setProperty ("t", "sync");
            item->setProperty ("name", sync.name);
            item->setProperty ("value", sync.value);
            list.add (juce::var (item.get()));
        }
        p.pendingSyncs.clear();
    }

    juce::DynamicObject::Ptr levelItem (new juce::DynamicObject());
    levelItem->setProperty ("t", "level");
    levelItem->setProperty ("v", (double) p.level.exchange (0.0f));
    list.add (juce::var (levelItem.get()));

    juce::DynamicObject::Ptr batch (new juce::DynamicObject());
    batch->setProperty ("t", "batch");
    batch->setProperty ("list", list);
    return juce::var (batch.get());
}
} // namespace hm
