#pragma once

#include "WebBrowserComponent.h"

#include <cstdio>
#include <string>

namespace hm::test
{
/** While it lives, whatever this process and the processes it starts (the web-view helper and
        WebKit's processes, which keep the stderr they were started with) write to stderr goes to
        a file of its own instead; processes started meanwhile keep writing there after it is
        restored. At the end the text is passed on to the real stderr, so that the log, and a
        sanitizer's report from the helper, is kept. */
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();

    /** Back to the real stderr for this process. */
    void restore();

    /** What was written so far, also by processes that have ended since. */
    std::string text();

private:
    std::FILE* file;
    int saved;
};

/** For a failure message: the component's status, why it failed, and what was written to
        stderr meanwhile (the helper's own account of it). */
std::string describeFailure (const WebBrowserComponent& browser, StderrCapture& captured);
} // namespace hm::test
