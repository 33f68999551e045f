#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hm
{
// The editor's size inside a plug-in host, through every way a size can change:
// - JUCE's own window around the editor (the one in the host's window) takes the editor's size
//   whenever the editor changes it (the resize corner, a restored size), also when the host
//   never confirms the new size with onSize: otherwise the editor is laid out for its new size
//   but shown only in the old one;
// - the editor follows the host's window it is embedded in when that changes size and the host
//   says nothing (a window manager's resize the host does not pass on), within its limits;
// - Ardour takes the size the view answers right after it was attached as the smallest its
//   window may have; there the editor starts at its minimum and takes its first size at once
//   after the attach, so Ardour's window can be shrunk to the minimum and grown again.
// Message thread only.
class HostSize final : private juce::ComponentListener, private juce::Timer
{
public:
    HostSize (juce::AudioProcessorEditor& editor, juce::Component& corner);
    ~HostSize() override;

private:
    struct EditorWatcher final : juce::ComponentMovementWatcher
    {
        EditorWatcher (juce::Component& e, HostSize& o) : juce::ComponentMovementWatcher (&e), owner (o) {}
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { owner.peerChanged(); }
        void componentVisibilityChanged() override {}
        HostSize& owner;
    };

    void peerChanged();
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void timerCallback() override;

    // JUCE's window around the editor: its parent on the desktop, holding only the editor at its
    // top left.
    juce::Component* ownWindow() const;
    // The size of the host's window that JUCE's window sits in, in the editor's pixels.
    std::optional<juce::Rectangle<int>> hostWindowSize() const;

    juce::AudioProcessorEditor& editor;
    juce::Component& corner;
    void* lastPeer = nullptr;
    bool attachedOnce = false;
    std::optional<juce::Rectangle<int>> lastHostSize;
    std::unique_ptr<EditorWatcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (HostSize)
};
} // namespace hm
