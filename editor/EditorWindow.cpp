// The editor's construction, painting, layout and teardown.

#include "Editor.h"
#include "EditorSize.h"

namespace hm
{
template <class Glue>
WebBrowserComponent::Options Editor<Glue>::makeBrowserOptions()
{
    const bool inDaw = processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone;

    const auto options =
        WebBrowserComponent::Options {}
            .withNativeIntegrationEnabled()
            .withInitialisationData ("inDaw", inDaw)
            .withKeepPageLoadedWhenBrowserIsHidden()
            // The page's own background until it has painted: no white frame at its opening.
            .withBackgroundColour (juce::Colour (0xff17120d))
            .withResourceProvider ([this] (const juce::String& url) { return serveResource (url); })
            .withEventListener ("toPlugin", [this] (const juce::var& payload) { handlePageMessage (payload); });

    // Inside a host the page plays no keys: the keyboard is the host's, even after a click into the page.
    return inDaw ? options.withUnusedKeysPassedOn() : options;
}

template <class Glue>
Editor<Glue>::Editor (Processor<Glue>& processor)
    : juce::AudioProcessorEditor (processor),
      processorRef (processor),
      browser (makeBrowserOptions()),
      stateChanges (
          [&processor] {
              processor.updateHostDisplay (
                  juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged (true));
          })
{
    addAndMakeVisible (browser);
    lastStateVersion = processorRef.getStateVersion();
    browser.goToURL (WebBrowserComponent::getResourceProviderRoot());

    // The host may resize the editor; the corner that lets the user do it is a window of its own,
    // since JUCE's would be painted underneath the web view.
    setResizable (true, false);
    setResizeLimits (EditorSize::minWidth, EditorSize::minHeight, EditorSize::maxWidth, EditorSize::maxHeight);
    corner = std::make_unique<CornerResizer> (*this, getConstrainer(), browser);

    // Never larger than the screen it opens on can show, window and all.
    const bool standalone = processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const auto first =
        EditorSize::firstSize (EditorSize::openingArea (standalone), EditorSize::frameAround (standalone));
    setSize (first.x, first.y);

    if (standalone)
        standaloneWindow = std::make_unique<StandaloneWindowKeeper> (*this, browser);
    else
        hostSize = std::make_unique<HostSize> (*this, *corner);

    startTimer (33);
}

template <class Glue>
Editor<Glue>::~Editor()
{
    // A host removes the view on its own thread: the last change is not lost with the window.
    stateChanges.flush();
    stopTimer();
    hostSize.reset();
    standaloneWindow.reset();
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

template <class Glue>
void Editor<Glue>::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    // The editor's size stays, so the web view is told to size its window and scale anew.
    browser.resized();
}
} // namespace hm
