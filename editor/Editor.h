#pragma once

#include "CornerResizer.h"
#include "HostSize.h"
#include "StandaloneWindowKeeper.h"
#include "StateChanges.h"

#include <Processor.h>
#include <WebBrowserComponent.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace hm
{
struct EditorAccess; // lets the tests look inside

// The instrument's window: one web view covering the whole editor, showing the page served by
// serveResource. The page's "toPlugin" messages go to handlePageMessage; every 33 ms the timer
// either reloads the page after a restored state or, once the page has said "hello", sends it
// a "fromPlugin" batch with the engine's layout and frame, the MIDI echoes and the output level.
// The page's changes to the sound are reported to the host as a changed state (StateChanges).
// Everything here runs on the message thread.
template <class Glue>
class Editor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit Editor (Processor<Glue>& processor);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // A host's content scale: the page is drawn with that many pixels per editor pixel.
    void setScaleFactor (float newScale) override;

private:
    friend struct EditorAccess;

    void timerCallback() override;

    // The resource provider: the page (with the settings script) or the bridge, else nothing.
    std::optional<WebBrowserComponent::Resource> serveResource (const juce::String& url);

    // The "toPlugin" listener.
    void handlePageMessage (juce::var payload);

    // This tick's "fromPlugin" batch: drains the echoes, takes the level and, when the engine's
    // version moved, puts a layout in front.
    juce::var makeBatch();

    WebBrowserComponent::Options makeBrowserOptions();

    Processor<Glue>& processorRef;
    WebBrowserComponent browser;
    std::unique_ptr<CornerResizer> corner;                    // above the web view, which covers the whole editor
    std::unique_ptr<StandaloneWindowKeeper> standaloneWindow; // in the standalone application
    std::unique_ptr<HostSize> hostSize;                       // in a plug-in host
    StateChanges stateChanges;
    juce::String pageSnapshot; // the snapshot the page sent last
    bool pageReady = false;
    int lastLayoutVersion = -1;
    int lastStateVersion = 0;
    // Filled by the processor each tick; kept so that their storage is reused.
    EngineFrame frame;
    std::vector<PendingSync> syncs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace hm
