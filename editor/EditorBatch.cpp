// The editor's timer: the reload after a restored state, and the "fromPlugin" batch.

#include "BatchMessages.h"
#include "Editor.h"

namespace hm
{
template <class Glue>
void Editor<Glue>::timerCallback()
{
    // A moved state version means the host restored a state. Both paths in this block return, so
    // no batch goes out on that tick.
    if (processorRef.getStateVersion() != lastStateVersion)
    {
        lastStateVersion = processorRef.getStateVersion();

        // Some hosts read the state and restore it whenever the plug-in says something changed:
        // the page already shows what it sent last, and is not reloaded for it.
        const auto restored = processorRef.getPageSettings();
        if (pageReady && restored.hasPageSnapshot && restored.stateJson == pageSnapshot)
            return;

        // pageReady stays false until the reloaded page sends "hello". That message also resets
        // lastLayoutVersion to -1, so the first batch after it carries a layout again.
        pageReady = false;
        stateChanges.pageLoading();
        browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
        return;
    }

    // State-change timing runs even while the page is loading; only the batch waits for the page
    // to be ready.
    stateChanges.tick (juce::Time::getMillisecondCounterHiRes());

    if (! pageReady)
        return;

    browser.emitEventIfBrowserIsVisible ("fromPlugin", makeBatch());
}

template <class Glue>
juce::var Editor<Glue>::makeBatch()
{
    processorRef.takeFrame (frame, syncs);
    juce::Array<juce::var> list;

    // A layout is put in front only when the engine's version differs from the last one sent. For
    // example, after "hello" any version other than -1 gets one.
    if (frame.version != lastLayoutVersion)
    {
        lastLayoutVersion = frame.version;
        auto layout = makeEngineMessage ("layout", frame.version);
        layout->setProperty ("N", frame.modeCount);
        layout->setProperty ("f", toVarArray (frame.modeFrequencies));
        layout->setProperty ("floor", false);

        juce::Array<juce::var> modes;
        // Each MEMBRANE row becomes one [m, n, j] triple, in table order.
        for (const auto& row : MEMBRANE)
            modes.add (juce::Array<juce::var> { row.m, row.n, row.j });
        layout->setProperty ("modes", modes);
        list.add (wrapEngineMessage (layout));
    }

    // A frame is sent on every ready tick, tagged with the same version as its layout.
    auto message = makeEngineMessage ("frame", frame.version);
    message->setProperty ("en", toVarArray (frame.modeEnergies));
    message->setProperty ("glide", frame.glide);
    message->setProperty ("hits", frame.hits);
    message->setProperty ("pos", frame.pos);
    message->setProperty ("boom", frame.boom);
    message->setProperty ("choke", frame.choke);
    list.add (wrapEngineMessage (message));

    // Each MIDI echo is reported to stateChanges as a MIDI move and forwarded to the page as a
    // sync item, in syncs' order.
    for (const auto& sync : syncs)
    {
        stateChanges.midiMoved (sync.name);
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("t", "sync");
        item->setProperty ("name", sync.name);
        item->setProperty ("value", sync.value);
        list.add (juce::var (item.get()));
    }

    juce::DynamicObject::Ptr levelItem (new juce::DynamicObject());
    levelItem->setProperty ("t", "level");
    // The level is taken once per batch, and its item always ends the list.
    levelItem->setProperty ("v", (double) processorRef.takeLevel());
    list.add (juce::var (levelItem.get()));

    juce::DynamicObject::Ptr batch (new juce::DynamicObject());
    batch->setProperty ("t", "batch");
    batch->setProperty ("list", list);
    return juce::var (batch.get());
}
} // namespace hm
