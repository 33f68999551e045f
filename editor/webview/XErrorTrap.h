#pragma once

struct _XDisplay;

namespace hm::web
{
    /** Keeps the X errors of the requests that one display makes while the trap is open from the
        process's error handler, the way a toolkit's error trap does.

        Requests that name another program's windows (the helper's, a host's) fail whenever that
        window has gone, which can happen at any moment. Inside a plug-in the process's handler is
        the host's, and most hosts end on an error they did not expect, so every such request is
        made inside a trap.

        While any trap is open a handler of ours stands in front of the one that was in place. It
        takes the errors of requests made on a display inside a trap open on it, and passes every
        other error on to the handler it stands in front of. When the last trap closes, that handler
        is put back, unless another one was installed meanwhile. Any thread; traps nest. */
    class XErrorTrap
    {
    public:
        explicit XErrorTrap (_XDisplay* display);

        /** Waits for the answers to every request made inside the trap, then closes it. */
        ~XErrorTrap();

        /** Waits for the answers to every request made so far; true when one made inside the trap
            failed. */
        bool sync();

        XErrorTrap (const XErrorTrap&) = delete;
        XErrorTrap& operator= (const XErrorTrap&) = delete;

    private:
        friend struct TrapRegistry;

        _XDisplay* display;
        unsigned long firstSerial;
        int errors = 0;
    };
} // namespace hm::web
