#pragma once

// Xlib's macros (None, Bool, Status) break GoogleTest's and JUCE's declarations: include this
// after both.
#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>

namespace hm::test
{
/** A component's window unmapped and mapped again from an X connection of its own, as a host hides
    the window a plug-in sits in or a window manager minimises one: JUCE is not asked. */
struct WindowHider
{
    ::Display* display = XOpenDisplay (nullptr);

    WindowHider() = default;
    WindowHider (const WindowHider&) = delete;
    WindowHider& operator= (const WindowHider&) = delete;

    ~WindowHider()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void setShown (juce::Component& onDesktop, bool shown) const
    {
        const auto window =
            (::Window) reinterpret_cast<juce::pointer_sized_uint> (onDesktop.getPeer()->getNativeHandle());
        if (shown)
            XMapWindow (display, window);
        else
            XUnmapWindow (display, window);
        XSync (display, False);
    }
};
} // namespace hm::test
