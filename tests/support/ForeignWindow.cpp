/*
 * Creates, maps and destroys a bare X window on a display connection of its own, and resizes it on
 * request. Each X call is followed by XSync so the server has acted before the method returns.
 */
#include "ForeignWindow.h"
#include "XErrorWatch.h"

#include <X11/Xlib.h>

namespace deliverables
{
ForeignWindow::ForeignWindow (juce::Rectangle<int> bounds) : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;
    // Registering the connection under a name lets X errors on it be reported as this helper's.
    xerrors::nameConnection (display, "the test's own connection (ForeignWindow)");
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), bounds.getX(), bounds.getY(),
                                  (unsigned) bounds.getWidth(), (unsigned) bounds.getHeight(), 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
}

ForeignWindow::~ForeignWindow()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (display, window);
    XSync (display, False);
    // The connection is unregistered before it is closed, so the name cannot outlive the
    // connection.
    xerrors::forgetConnection (display);
    XCloseDisplay (display);
}

void ForeignWindow::resize (int width, int height)
{
    if (window == 0)
        return;
    XResizeWindow (display, window, (unsigned) width, (unsigned) height);
    XSync (display, False);
}
} // namespace deliverables
