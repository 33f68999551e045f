/*
 * Lets the user pick a file, then writes the processor's state blob into it or reads one back into
 * the processor. The last file that worked is stored in the holder's settings, so the next chooser
 * starts there. The chooser is kept in a member because launchAsync returns at once and its
 * callback runs later. Each new request replaces and destroys the previous chooser. Loading goes
 * through read, which refuses anything that is not a regular file within the size limit.
 */
#include "StateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rumbard
{
namespace
{
constexpr const char* lastFileKey = "lastStateFile"; // the key JUCE's holder keeps it under

bool isChosen (const juce::File& file)
{
    // A cancelled chooser returns a default-constructed File, and a directory cannot take the
    // data, so neither counts as chosen.
    return file != juce::File() && ! file.isDirectory();
}
} // namespace

StateFiles::StateFiles (juce::StandalonePluginHolder& h) : holder (h) {}

juce::File StateFiles::startingFile() const
{
    if (auto* settings = holder.settings.get())
    {
        const auto last = settings->getValue (lastFileKey);
        // A stored value is only turned into a File when it is an absolute path naming a file that
        // is not a directory; anything else falls back to a new name.
        if (juce::File::isAbsolutePath (last) && isChosen (juce::File (last)))
            return juce::File (last);
    }
    // The fallback folder is the documents folder, or the home folder where the system has no
    // documents folder.
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return folder.getChildFile (newStateName);
}

void StateFiles::remember (const juce::File& file)
{
    if (auto* settings = holder.settings.get())
        settings->setValue (lastFileKey, file.getFullPathName());
}

void StateFiles::askToSave()
{
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"), startingFile());
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
        | juce::FileBrowserComponent::warnAboutOverwriting;
    chooser->launchAsync (flags,
                          [this] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              if (file == juce::File())
                                  return;
                              juce::MemoryBlock data;
                              if (holder.processor != nullptr)
                                  holder.processor->getStateInformation (data);
                              // Both a directory and a failed write lead to the same warning, and
                              // in that case the file is not remembered.
                              if (isChosen (file) && file.replaceWithData (data.getData(), data.getSize()))
                              {
                                  remember (file);
                                  return;
                              }
                              juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                      TRANS ("Error whilst saving"),
                                                                      TRANS ("Couldn't write to the specified file!"));
                          });
}

void StateFiles::askToLoad()
{
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), startingFile());
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags,
                          [this] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              if (file == juce::File())
                                  return;
                              const auto data = read (file);
                              // The file is remembered only when its bytes were read and a
                              // processor exists to take them. Otherwise the warning is shown and
                              // the current state is left unchanged.
                              if (data && holder.processor != nullptr)
                              {
                                  remember (file);
                                  holder.processor->setStateInformation (data->getData(), (int) data->getSize());
                                  return;
                              }
                              juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                      TRANS ("Error whilst loading"),
                                                                      TRANS ("Couldn't read from the specified file!"));
                          });
}

std::optional<juce::MemoryBlock> StateFiles::read (const juce::File& file)
{
    // Opened without waiting (a named pipe with no writer would block here), then only a regular
    // file of at most the limit is read; one that grows meanwhile is read one byte past it at most.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<juce::MemoryBlock> data;
    struct stat info
    {};
    // fstat checks the descriptor that was actually opened, not the path, so the file cannot be
    // swapped for another between the check and the read.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= largestStateBytes)
    {
        // The buffer is one byte larger than the reported size, so the end of the file shows as a
        // zero-byte read without a resize. For a 100-byte file, the first read fills 100 of 101
        // bytes, the next read returns 0, and the block is trimmed to 100. An empty regular file
        // yields an empty block, not nullopt.
        juce::MemoryBlock bytes ((size_t) info.st_size + 1);
        size_t used = 0;
        for (;;)
        {
            // The buffer only grows when the file has grown since fstat. It doubles each time,
            // capped at the limit plus one, so it never holds more than one byte past
            // largestStateBytes.
            if (used == bytes.getSize())
                bytes.setSize (std::min<size_t> (used * 2, (size_t) largestStateBytes + 1));
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);
            if (n < 0 && errno == EINTR)
                continue;
            // Any other read error leaves data empty, so the result is nullopt.
            if (n <= 0)
            {
                if (n == 0)
                {
                    bytes.setSize (used);
                    data = std::move (bytes);
                }
                break;
            }
            used += (size_t) n;
            // Passing the limit abandons the read and returns nullopt.
            if (used > (size_t) largestStateBytes)
                break;
        }
    }
    ::close (fd);
    return data;
}
} // namespace rumbard
