#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <csignal>
#include <optional>

// The standalone application run as a user would run it, but with a home folder of its own:
// its settings file (~/.config/Rumbard Drums.settings, written by JUCE's standalone holder as a
// properties file: "audioSetup" as XML, "filterState" as the base64 text of the state blob), its
// ALSA configuration and the web view's storage all live there and go with it.
namespace deliverables
{
// The audio device the standalone's settings name: its type as JUCE's device manager names it, and
// its output device.
struct StandaloneAudioDevice
{
    juce::String type = "ALSA";
    juce::String output = "Default ALSA Output";
};

class StandaloneApp
{
public:
    // The audio device the settings ask for.
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockFrames = 512;

    // Makes the scratch home, /tmp/<name>-XXXXXX.
    explicit StandaloneApp (const char* name = "rumbard-standalone");
    ~StandaloneApp(); // kills the program if it still runs, removes the home

    juce::File home() const { return homeDir; }
    juce::File settingsFile() const;

    // Before start: the settings the program finds (the audio device at 48 kHz with 512-frame
    // blocks, on ALSA's default device unless told otherwise, the window at the top left, and
    // the state blob if any).
    void writeSettings (const std::optional<juce::MemoryBlock>& stateBlob, const StandaloneAudioDevice& device = {});

    // Before start: a variable of the program's environment, set to this value instead of this
    // process's.
    void setEnvironment (const juce::String& name, const juce::String& value);

    // The environment variables the program does not inherit unless told otherwise: the folders
    // that would point outside its home (it gets HOME, set to its home, in any case).
    static juce::StringArray foldersElsewhere();

    // Starts the program with this process's environment, less the variables whose "NAME=" starts
    // with one of leftOut, and its output (both streams) going to the log.
    bool start (const juce::File& program, const juce::StringArray& leftOut = foldersElsewhere());
    bool isRunning();
    // Waits for the program to end by itself; its exit status, or nullopt on time-out.
    std::optional<int> waitForExit (int timeoutMs);
    // Sends the signal and waits up to graceMs for the program to end; kills it if it is still
    // running then.
    void end (int signal = SIGKILL, int graceMs = 0);

    // After it ended: the state blob it saved.
    std::optional<juce::MemoryBlock> savedStateBlob() const;
    juce::String log() const;
    int processId() const noexcept { return pid; }

private:
    juce::File homeDir;
    juce::StringPairArray environment { false };
    int pid = 0;
    std::optional<int> exitStatus;
};
} // namespace deliverables
