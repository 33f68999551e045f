#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>

namespace hm
{
// Which of the page's snapshots are the musician's changes to the sound, and telling the host of
// them, so that it marks the project as changed: a preset, a tile, a control, a saved sound loaded,
// saved or deleted, the room. Not a change: the first snapshot after each page load (it restores
// what the plug-in held, also after a state the host restored), nor what MIDI moved (the page
// follows the mod wheel and sends that back in its next snapshot). The host hears at most one
// report per minimumGapMs; the last of a burst goes when the gap has passed, or when the editor
// closes. Message thread only.
class StateChanges
{
public:
    static constexpr double minimumGapMs = 500.0;

    explicit StateChanges (std::function<void()> tellHost);

    // The page started again ("hello"), or is about to (a restored state reloads it).
    void pageLoading();
    // MIDI moved one of the page's parameters: the page's next snapshot follows it.
    void midiMoved (const juce::String& parameter);
    // A snapshot from the page, replacing the stored one.
    void snapshot (const juce::String& stored, const juce::String& arrived, double nowMs);
    // Sends a waiting report whose time has come.
    void tick (double nowMs);
    // Sends a waiting report now.
    void flush();

private:
    void report (double nowMs);

    std::function<void()> tellHost;
    bool firstSnapshot = true;
    bool waiting = false;
    double lastReportMs = -minimumGapMs;
    std::set<juce::String> movedByMidi;
};
} // namespace hm
