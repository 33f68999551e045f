#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hm
{
// What the editor looks after in the standalone application's window (JUCE's, around it):
// - the window lies wholly on the usable area of its screen, title bar included, also when the
//   stored place is off it or the window would be larger (the editor then shrinks, down to its
//   minimum);
// - the window manager is told the window's smallest and largest sizes (JUCE's window replaces
//   its size hints with its place and size whenever it moves);
// - whenever the window is active and nothing of its own takes keys (no menu or dialog open), the
//   page has the keyboard: after a click on the title bar or the Options menu the keys play
//   the drum again without a click into the page.
// Message thread only.
class StandaloneWindowKeeper final : private juce::ComponentListener, private juce::Timer
{
public:
    StandaloneWindowKeeper (juce::AudioProcessorEditor& editor, juce::Component& page);
    ~StandaloneWindowKeeper() override;

private:
    struct EditorWatcher final : juce::ComponentMovementWatcher
    {
        EditorWatcher (juce::Component& e, StandaloneWindowKeeper& o) : juce::ComponentMovementWatcher (&e), owner (o)
        {}
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { owner.windowChanged(); }
        void componentVisibilityChanged() override {}
        StandaloneWindowKeeper& owner;
    };

    void windowChanged();
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentBeingDeleted (juce::Component&) override;
    void timerCallback() override;

    void keepOnScreen();
    void tellSizeLimits();
    bool sizeLimitsShown() const;
    juce::BorderSize<int> frame() const;

    juce::AudioProcessorEditor& editor;
    juce::Component& page;
    juce::Component* window = nullptr;
    bool placed = false;
    double shownAtMs = 0;
    std::unique_ptr<EditorWatcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (StandaloneWindowKeeper)
};
} // namespace hm
