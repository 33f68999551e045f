/*
 * Runs the standalone program from outside, inside a scratch home folder under /tmp that lives as
 * long as the object. The constructor makes the home, and writeSettings and setEnvironment prepare
 * what the program finds there before start spawns it. start passes a filtered environment and
 * sends both output streams to the home's "log" file. isRunning reaps the child without blocking
 * and keeps its exit status, and waitForExit and end build on it. The destructor ends the program
 * before deleting the home, after which savedStateBlob and log can no longer read anything.
 */
#include "StandaloneApp.h"

#include <algorithm>
#include <string>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace deliverables
{
namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    // As JUCE's standalone application stores them.
    juce::PropertiesFile::Options o;
    o.applicationName = "Rumbard Drums";
    o.filenameSuffix = ".settings";
    o.folderName = "~/.config";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}
} // namespace

StandaloneApp::StandaloneApp (const char* name)
{
    std::string pattern = std::string ("/tmp/") + name + "-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place; on failure homeDir stays the default File,
    // which the destructor checks before deleting anything.
    if (const char* dir = mkdtemp (pattern.data()))
        homeDir = juce::File (dir);
}

StandaloneApp::~StandaloneApp()
{
    // With the defaults this sends SIGKILL at once and waits up to ten seconds, so the program is
    // gone before its home is removed.
    end();
    if (homeDir != juce::File())
        homeDir.deleteRecursively();
}

juce::File StandaloneApp::settingsFile() const
{
    // The same place settingsOptions describes, with the program's HOME (set to homeDir by start)
    // standing in for "~".
    return homeDir.getChildFile (".config/Rumbard Drums.settings");
}

void StandaloneApp::writeSettings (const std::optional<juce::MemoryBlock>& blob, const StandaloneAudioDevice& device)
{
    settingsFile().getParentDirectory().createDirectory();
    juce::PropertiesFile settings (settingsFile(), settingsOptions());

    juce::XmlElement audio ("DEVICESETUP");
    audio.setAttribute ("deviceType", device.type);
    audio.setAttribute ("audioOutputDeviceName", device.output);
    audio.setAttribute ("audioInputDeviceName", "");
    audio.setAttribute ("audioDeviceRate", sampleRate);
    audio.setAttribute ("audioDeviceBufferSize", blockFrames);
    // The XML element is stored as text under "audioSetup", the key and form the file's overview
    // names.
    settings.setValue ("audioSetup", &audio);
    settings.setValue ("windowX", 0);
    settings.setValue ("windowY", 0);
    // Without a blob no "filterState" key is written at all.
    if (blob)
        settings.setValue ("filterState", blob->toBase64Encoding());
    settings.saveIfNeeded();
}

void StandaloneApp::setEnvironment (const juce::String& name, const juce::String& value)
{
    environment.set (name, value);
}

juce::StringArray StandaloneApp::foldersElsewhere()
{
    return { "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_CONFIG_HOME=", "ALSA_CONFIG_PATH=" };
}

bool StandaloneApp::start (const juce::File& program, const juce::StringArray& leftOut)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        const auto left = [&] (const juce::String& start) { return entry.startsWith (start); };
        const auto name = entry.upToFirstOccurrenceOf ("=", false, false);
        // Drops HOME, every name given to setEnvironment (added below with its chosen value) and
        // every entry starting with a leftOut prefix; the prefixes end in "=", so
        // "XDG_DATA_HOME=/x" is dropped but "XDG_DATA_HOMES=/x" is kept.
        if (name == "HOME" || environment.containsKey (name) || std::any_of (leftOut.begin(), leftOut.end(), left))
            continue;
        env.push_back (*e);
    }
    env.push_back ("HOME=" + homeDir.getFullPathName().toStdString());
    for (const auto& name : environment.getAllKeys())
        env.push_back ((name + "=" + environment[name]).toStdString());
    // envp points into env's strings, so env must not change until posix_spawn has run.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const auto logPath = homeDir.getChildFile ("log").getFullPathName().toStdString();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    // Order matters: fd 1 is opened on the truncated log first, then fd 2 is made a copy of it, so
    // both streams share one file.
    posix_spawn_file_actions_addopen (&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&files, 1, 2);

    const auto path = program.getFullPathName().toStdString();
    char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
    const int rc = posix_spawn (&pid, path.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy (&files);
    // posix_spawn reports failure through its return value; pid goes back to 0 so isRunning and
    // end treat the program as never started.
    if (rc != 0)
        pid = 0;
    return pid > 0;
}

bool StandaloneApp::isRunning()
{
    // Once exitStatus is set the child has been reaped, and waiting on its pid again would fail.
    if (pid <= 0 || exitStatus)
        return false;
    int status = 0;
    if (waitpid (pid, &status, WNOHANG) == pid)
    {
        // A signal death is reported shell-style: killed by SIGKILL (9) gives 128 + 9 = 137.
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return false;
    }
    return true;
}

std::optional<int> StandaloneApp::waitForExit (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (isRunning())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return std::nullopt;
        juce::Thread::sleep (20);
    }
    return exitStatus;
}

void StandaloneApp::end (int signal, int graceMs)
{
    // SIGKILL skips the grace step; any other signal gets graceMs to work before the kill below.
    if (signal != SIGKILL && isRunning())
    {
        kill (pid, signal);
        waitForExit (graceMs);
    }
    if (isRunning())
    {
        kill (pid, SIGKILL);
        waitForExit (10000);
    }
}

std::optional<juce::MemoryBlock> StandaloneApp::savedStateBlob() const
{
    juce::PropertiesFile settings (settingsFile(), settingsOptions());
    juce::MemoryBlock data;
    // nullopt both when the key is missing and when its text is not valid base64.
    if (! settings.containsKey ("filterState") || ! data.fromBase64Encoding (settings.getValue ("filterState")))
        return std::nullopt;
    return data;
}

juce::String StandaloneApp::log() const
{
    return homeDir.getChildFile ("log").loadFileAsString();
}
} // namespace deliverables
