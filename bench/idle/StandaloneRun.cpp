/*
 * Sets up a scratch home under /tmp for one launch of the standalone program, then spawns the
 * program there. The home holds a paced audio pipe, an ALSA configuration that plays into it, and
 * JUCE-style settings. The program runs with HOME pointed at that home, the XDG and
 * ALSA_CONFIG_PATH variables dropped, and its output sent to a log file in the home. isRunning
 * reaps the child without blocking and remembers that it ended. The destructor interrupts the
 * program, kills it if needed, then removes the home.
 */
#include "StandaloneRun.h"

#include <juce_data_structures/juce_data_structures.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace idle
{
namespace
{
void writeSettings (const juce::File& home)
{
    // As JUCE's standalone holder stores them.
    juce::PropertiesFile::Options o;
    o.applicationName = "Rumbard Drums";
    o.filenameSuffix = ".settings";
    o.folderName = "~/.config";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    const auto file = home.getChildFile (".config/Rumbard Drums.settings");
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (file, o);
    juce::XmlElement audio ("DEVICESETUP");
    audio.setAttribute ("deviceType", "ALSA");
    audio.setAttribute ("audioOutputDeviceName", "Default ALSA Output");
    audio.setAttribute ("audioInputDeviceName", "");
    audio.setAttribute ("audioDeviceRate", 48000.0);
    audio.setAttribute ("audioDeviceBufferSize", 512);
    settings.setValue ("audioSetup", &audio);
    settings.setValue ("windowX", 0);
    settings.setValue ("windowY", 0);
    settings.saveIfNeeded();
}
} // namespace

StandaloneRun::StandaloneRun (const juce::File& program)
{
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array. On failure
    // home stays empty and pid stays 0, so started() is false and the destructor deletes nothing.
    char pattern[] = "/tmp/rumbard-idle-XXXXXX";
    if (const char* dir = mkdtemp (pattern))
        home = juce::File (dir);
    else
        return;
    const auto fifo = home.getChildFile ("audio.fifo");
    sink = std::make_unique<PacedSink> (fifo);
    home.getChildFile (".asoundrc").replaceWithText (PacedSink::alsaConfig (fifo));
    writeSettings (home);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // rfind (prefix, 0) == 0 is a prefix test, so only whole variables starting with these
        // names are dropped.
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_", 0) != 0 && entry.rfind ("ALSA_CONFIG_PATH=", 0) != 0)
            env.push_back (entry);
    }
    env.push_back ("HOME=" + home.getFullPathName().toStdString());
    std::vector<char*> envp;
    // envp points into the strings held by env, so env must stay alive and unchanged until
    // posix_spawn returns.
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const auto logPath = home.getChildFile ("log").getFullPathName().toStdString();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Duplicating descriptor 1 onto 2 sends stderr into the same truncated log that log() reads.
    posix_spawn_file_actions_adddup2 (&files, 1, 2);
    const auto path = program.getFullPathName().toStdString();
    char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
    if (posix_spawn (&pid, path.c_str(), &files, nullptr, argv, envp.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy (&files);
}

bool StandaloneRun::isRunning()
{
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Setting ended once it is reaped stops
    // later calls from waiting on a pid that could be reused.
    if (pid > 0 && ! ended && waitpid (pid, &status, WNOHANG) == pid)
        ended = true;
    return pid > 0 && ! ended;
}

juce::String StandaloneRun::log() const
{
    return home.getChildFile ("log").loadFileAsString();
}

StandaloneRun::~StandaloneRun()
{
    if (isRunning())
    {
        kill (pid, SIGINT);
        // 300 polls of 50 ms give the program up to 15 s to quit after SIGINT before SIGKILL.
        for (int i = 0; i < 300 && isRunning(); ++i)
            juce::Thread::sleep (50);
        if (isRunning())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
    // WebKit's processes outlive the program by a second or so; their files go with the home.
    juce::Thread::sleep (2000);
    sink.reset();
    if (home != juce::File())
        home.deleteRecursively();
}
} // namespace idle
