#pragma once

#include <X11/Xlib.h>

#include <functional>

// Walks of the virtual display's window tree, for the helpers that look at it from outside.
namespace deliverables
{
// Every window below the root, depth first, with its attributes and depth (a top-level window's
// is 0); the visitor says whether to go on into the window's children. A window that goes during
// the walk is passed over; the errors of the visitor's own requests are trapped as well.
void visitWindows (::Display* display,
                   const std::function<bool (Window, const XWindowAttributes&, int depth)>& visitor);

// The window's parent (0 when there is none or the window has gone).
Window parentOf (::Display* display, Window window);
} // namespace deliverables
