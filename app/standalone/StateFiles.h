#pragma once

#include "JuceStandalone.h"

#include <optional>

// The Options menu's "Save current state..." and "Load a saved state...": the state blob written
// to and read from the file the user names in the file chooser (the desktop's dialog, zenity or
// kdialog, where one is installed). A new state is offered under a file name; a file larger than
// any state the instrument writes is refused before it is read, with the message JUCE's holder
// shows for a file it cannot read, and the sound stays. Message thread only.
namespace rumbard
{
class StateFiles
{
public:
    // The saved sounds travel in the state: the page keeps at most 3000 of about half a kilobyte
    // each, in the web view's storage of a few MiB: no state the instrument writes comes near this.
    static constexpr std::int64_t largestStateBytes = 16 * 1024 * 1024;
    // The name a first state is offered under, in the documents folder (or the home folder).
    static constexpr const char* newStateName = "Rumbard Drums.state";

    explicit StateFiles (juce::StandalonePluginHolder& holder);

    void askToSave();
    void askToLoad();

    // The whole file, or nullopt for one that cannot be read, is not a regular file or holds
    // more than largestStateBytes.
    static std::optional<juce::MemoryBlock> read (const juce::File& file);

private:
    juce::File startingFile() const;
    void remember (const juce::File& file);

    juce::StandalonePluginHolder& holder;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace rumbard
