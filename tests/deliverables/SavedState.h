#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The instrument's saved state blob ("HM1", the page's snapshot text, the snapshot flag) and the
// snapshots the tests restore and expect.
namespace deliverables
{
juce::MemoryBlock makeBlob (const juce::String& snapshotText, bool pageSnapshot);

struct Blob
{
    juce::String text;
    bool pageSnapshot = false;
};
std::optional<Blob> readBlob (const juce::MemoryBlock& data);

// The snapshot a host restores: one saved sound whose name would close a script element, that
// sound selected, its name as the title. It lacks the keys a page always writes (roomSize among
// them), so a snapshot that has them and this name came from the reloaded page.
juce::String savedSoundName();
juce::String restoredSnapshotText();

// Why a snapshot is not the one expected, or an empty string when it is.
// The first one a page sends after a load without a stored snapshot:
juce::String checkFirstSnapshot (const juce::var& snapshot);
// The one the page sends after it reloaded onto restoredSnapshotText():
juce::String checkRestoredSnapshot (const juce::var& snapshot);
} // namespace deliverables
