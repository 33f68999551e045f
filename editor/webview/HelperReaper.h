#pragma once

#include <chrono>
#include <sys/types.h>

namespace hm::web
{
    /** Takes over a helper whose socket has been closed: a thread of this module waits for it, so
        that closing a web view never holds up the message thread. The helper leads a process
        group that WebKit's processes share. They usually end by themselves soon after the
        helper; whatever of the group is still there after grace is killed, and the helper is
        reaped either way (no zombie stays). */
    void reapInBackground (pid_t helper, std::chrono::milliseconds grace);

    /** Grace for a helper whose page never finished loading: none. Nothing of it can be lost,
        and WebKit's processes, still starting then, would linger for a second or two. */
    constexpr std::chrono::milliseconds graceBeforeAnyPage { 0 };

    /** Grace once a page has loaded: WebKit commits a page's local storage in transactions that
        stay open for 500 ms and its network process commits them as it ends; killed sooner, it
        could lose what the page stored just before the view closed. */
    constexpr std::chrono::milliseconds graceAfterAPage { 1000 };
} // namespace hm::web
