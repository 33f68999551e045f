#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// The standalone application run as a user would run it, but with a home folder of its own:
// its settings file (~/.config/Rumbard Drums.settings, written by JUCE's standalone holder as a
// properties file: "audioSetup" as XML, "filterState" as the base64 text of the state blob), its
// ALSA configuration and the web view's storage all live there and go with it.
namespace deliverables
{
class StandaloneApp
{
public:
    StandaloneApp();  // makes the scratch home
    ~StandaloneApp(); // ends the program if it still runs, removes the home

    juce::File home() const { return homeDir; }
    juce::File settingsFile() const;

    // Before start: the settings the program finds (the audio device at 48 kHz with 512-frame
    // blocks on ALSA's default device, the window at the top left, and the state blob if any).
    void writeSettings (const std::optional<juce::MemoryBlock>& stateBlob);

    bool start (const juce::File& program);
    bool isRunning();
    // Waits for the program to end by itself; its exit status, or nullopt on time-out.
    std::optional<int> waitForExit (int timeoutMs);

    // After it ended: the state blob it saved.
    std::optional<juce::MemoryBlock> savedStateBlob() const;
    juce::String log() const;
    int processId() const noexcept { return pid; }

private:
    juce::File homeDir;
    int pid = 0;
    std::optional<int> exitStatus;
};
} // namespace deliverables
