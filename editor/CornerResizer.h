#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hm
{
// The editor's resize corner, in a small native window of its own laid over the editor's
// bottom-right corner. The web view's embedded window covers the whole editor, and anything
// painted into the editor itself (JUCE's own resizer among it) stays underneath it; a window
// stacked above the embedded one is seen and takes the mouse. It follows the editor's size and
// place in its window, hides while the editor is not showing, and stays above the embedded
// window whenever that is added to `cover` (the web view). During a drag it stays where it was
// pressed and goes to the new corner when the button is released.
class CornerResizer final : public juce::Component, private juce::ComponentListener
{
public:
    static constexpr int size = 18; // as JUCE's own resizer of an editor

    CornerResizer (juce::Component& editor, juce::ComponentBoundsConstrainer* constrainer, juce::Component& cover);
    ~CornerResizer() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    // Follows the editor through its parents: moves, size changes, showing or not, its window.
    struct EditorWatcher final : juce::ComponentMovementWatcher
    {
        EditorWatcher (juce::Component& e, CornerResizer& o) : juce::ComponentMovementWatcher (&e), owner (o) {}
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        void componentMovedOrResized (bool, bool) override { owner.place(); }
        void componentPeerChanged() override { owner.place(); }
        void componentVisibilityChanged() override { owner.place(); }
        CornerResizer& owner;
    };

    // The embedded window comes into the web view as a child component, stacked on top.
    void componentChildrenChanged (juce::Component&) override { place(); }

    void place();

    juce::Component& editor;
    juce::Component& cover;
    juce::ComponentBoundsConstrainer* constrainer;
    juce::Rectangle<int> boundsAtPress;
    std::unique_ptr<EditorWatcher> watcher;
    void* parentWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE (CornerResizer)
};
} // namespace hm
