/*
 * Sends this process's stderr, and that of any process it starts meanwhile, to a temporary file,
 * keeping a duplicate of the real stderr descriptor. restore() puts that descriptor back once;
 * later calls do nothing. text() reads the file from its start at any time, and the destructor
 * restores stderr, copies everything written onto it, then closes the file.
 */
#include "StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

namespace hm::test
{
StderrCapture::StderrCapture() : file (std::tmpfile()), saved (dup (STDERR_FILENO))
{
    // Appending: the processes that share it never write over each other, nor over what is
    // read back while they run.
    fcntl (fileno (file), F_SETFL, fcntl (fileno (file), F_GETFL) | O_APPEND);
    // Flushing first sends text already buffered to the old target, not into the file.
    std::fflush (stderr);
    dup2 (fileno (file), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    restore();
    const auto written = text();
    std::fwrite (written.data(), 1, written.size(), stderr);
    std::fflush (stderr);
    std::fclose (file);
}

void StderrCapture::restore()
{
    if (saved < 0)
        return;

    std::fflush (stderr);
    dup2 (saved, STDERR_FILENO);
    close (saved);
    saved = -1;
}

std::string StderrCapture::text()
{
    std::fflush (stderr);
    std::string all;
    char chunk[4096];
    off_t at = 0;

    // pread reads at an explicit offset and leaves the file position alone; it reads until end of
    // file or an error.
    for (ssize_t got; (got = pread (fileno (file), chunk, sizeof chunk, at)) > 0; at += got)
        all.append (chunk, static_cast<size_t> (got));

    return all;
}

std::string describeFailure (const WebBrowserComponent& browser, StderrCapture& captured)
{
    return (browser.getStatusMessage() + " " + browser.getFailureDetail()).toStdString()
        + "\n--- stderr meanwhile (this process, the helper and WebKit) ---\n" + captured.text() + "---";
}
} // namespace hm::test
