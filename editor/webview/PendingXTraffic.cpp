// JUCE's X11 declarations, to reach the display JUCE uses (its X functions are loaded at run time).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "PendingXTraffic.h"

namespace hm::web
{
    void PendingXTraffic::timerCallback()
    {
        auto* peer = owner.getPeer();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        if (peer == nullptr || display == nullptr)
            return;

        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xFlush (display);

        // Only what Xlib holds already: this reads nothing from the connection.
        if (x->xEventsQueued (display, QueuedAlready) == 0)
            return;

        // A message of a type JUCE does not know, which it reads and ignores.
        if (wakeType == 0)
            wakeType = x->xInternAtom (display, "_HM_WAKE", False);

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.display = display;
        wake.xclient.window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
        wake.xclient.message_type = (Atom) wakeType;
        wake.xclient.format = 32;
        x->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
        x->xFlush (display);
    }
} // namespace hm::web
