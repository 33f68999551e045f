#pragma once

#include <sys/types.h>

namespace hm::web
{
    /** Takes over a helper whose socket has been closed: a thread of this module waits for it, so
        that closing a web view never holds up the message thread. The helper leads a process
        group that WebKit's processes share; the group is given helperGraceMs to end by itself, then
        whatever is left of it is killed, and the helper is reaped either way (no zombie stays). */
    void reapInBackground (pid_t helper);

    /** How long a closed helper and its WebKit processes may take before they are killed. */
    constexpr int helperGraceMs = 200;
}
