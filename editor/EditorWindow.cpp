// The editor's construction, painting, layout and teardown.

#include "Editor.h"

namespace hm
{
template <class Glue>
WebBrowserComponent::Options Editor<Glue>::makeBrowserOptions()
{
    const bool inDaw = processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone;

    return WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withInitialisationData ("inDaw", inDaw)
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([this] (const juce::String& url) { return serveResource (url); })
        .withEventListener ("toPlugin", [this] (const juce::var& payload) { handlePageMessage (payload); });
}

template <class Glue>
Editor<Glue>::Editor (Processor<Glue>& processor)
    : juce::AudioProcessorEditor (processor),
      processorRef (processor),
      browser (makeBrowserOptions())
{
    addAndMakeVisible (browser);
    lastStateVersion = processorRef.stateVersion.load();
    browser.goToURL (WebBrowserComponent::getResourceProviderRoot());

    setResizable (true, true);
    setResizeLimits (900, 600, 3000, 2000);
    setSize (1400, 900);
    startTimer (33);
}

template <class Glue>
Editor<Glue>::~Editor()
{
    stopTimer();
}

template <class Glue>
void Editor<Glue>::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15110c));
}

template <class Glue>
void Editor<Glue>::resized()
{
    browser.setBounds (0, 0, getWidth(), getHeight());
}
} // namespace hm
