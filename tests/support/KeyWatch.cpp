/*
 * Watches key events on the X display from a connection of its own. The constructor subscribes to
 * raw key presses and releases on the root window. watchWindows adds key events to every window
 * that another client already takes them on. take drains the queued events, stamping each with the
 * time it was read. focus and parentOf query the server directly.
 */
#include "KeyWatch.h"
#include "XErrorWatch.h"
#include "XWindowTree.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace deliverables
{
KeyWatch::KeyWatch() : display (XOpenDisplay (nullptr))
{
    // The keyboard's own presses and releases, wherever they go: a toolkit that reads keys through
    // the input extension (GTK does) takes them without any window of it selecting key events.
    int event = 0, error = 0;
    if (display == nullptr)
        return;
    xerrors::nameConnection (display, "the test's own connection (KeyWatch)");
    // The extension's major opcode stays in inputExtension, and take uses it to recognise the raw
    // events; without the extension only per-window events are seen.
    if (! XQueryExtension (display, "XInputExtension", &inputExtension, &event, &error))
        return;
    unsigned char bits[XIMaskLen (XI_LASTEVENT)] = {};
    XISetMask (bits, XI_RawKeyPress);
    XISetMask (bits, XI_RawKeyRelease);
    // Selecting on all master devices at the root catches every key, whichever window ends up with
    // it.
    XIEventMask mask { XIAllMasterDevices, (int) sizeof bits, bits };
    XISelectEvents (display, DefaultRootWindow (display), &mask, 1);
    XSync (display, False);
}

KeyWatch::~KeyWatch()
{
    if (display == nullptr)
        return;
    xerrors::forgetConnection (display);
    XCloseDisplay (display);
}

void KeyWatch::watchWindows()
{
    if (display == nullptr)
        return;

    // The windows are other programs': one that goes before its events are selected is left out.
    const xerrors::TrappedXErrors vanishedWindows (display);
    visitWindows (display,
                  [&] (Window w, const XWindowAttributes& a, int)
                  {
                      // your_event_mask is this connection's own selection, so the key masks are
                      // added to it without losing what it already selects.
                      if ((a.all_event_masks & (KeyPressMask | KeyReleaseMask)) != 0)
                          XSelectInput (display, w, a.your_event_mask | KeyPressMask | KeyReleaseMask);
                      return true;
                  });
    XSync (display, False);
}

std::vector<KeyWatch::Event> KeyWatch::take()
{
    std::vector<Event> events;
    if (display == nullptr)
        return events;

    while (XPending (display) > 0)
    {
        XEvent e;
        XNextEvent (display, &e);
        // The time is taken when the event is read, so it lags the server's delivery by however
        // long take was not called.
        const auto at = juce::Time::getMillisecondCounterHiRes();
        if (e.type == KeyPress || e.type == KeyRelease)
            events.push_back ({ e.type == KeyPress, (unsigned long) e.xkey.window, e.xkey.send_event != 0, at });
        else if (e.type == GenericEvent && e.xcookie.extension == inputExtension)
            events.push_back ({ e.xcookie.evtype == XI_RawKeyPress, 0, false, at });
    }
    return events;
}

unsigned long KeyWatch::focus() const
{
    if (display == nullptr)
        return 0;
    Window w = 0;
    int revert = 0;
    XGetInputFocus (display, &w, &revert);
    return (unsigned long) w;
}

unsigned long KeyWatch::parentOf (unsigned long window) const
{
    // Returns 0 when there is no connection; otherwise the shared parentOf helper answers on this
    // connection.
    return display != nullptr ? (unsigned long) deliverables::parentOf (display, (Window) window) : 0;
}
} // namespace deliverables
