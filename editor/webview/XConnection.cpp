// JUCE's X11 declarations, to reach Xlib through the functions JUCE loads at run time.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XConnection.h"
#include "XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace hm::web
{
    XConnection::XConnection()
    {
        auto* juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
        if (juceDisplay == nullptr)
            return;

        auto& x11 = *juce::X11Symbols::getInstance();
        display = x11.xOpenDisplay (DisplayString (juceDisplay));
        if (display == nullptr)
            return;

        descriptor = x11.xConnectionNumber (display);

        // JUCE's event loop gathers the callbacks of every ready descriptor before it calls them,
        // so this one may still be called after an earlier one deleted this object.
        juce::LinuxEventLoop::registerFdCallback (descriptor,
                                                  [this, token = alive] (int)
                                                  {
                                                      if (*token)
                                                          onReadable();
                                                  });
    }

    XConnection::~XConnection()
    {
        *alive = false;

        if (display == nullptr)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
        juce::X11Symbols::getInstance()->xCloseDisplay (display);
    }

    void XConnection::setEventHandler (std::function<void()> handler)
    {
        eventHandler = std::move (handler);
    }

    void XConnection::onReadable()
    {
        if (eventHandler != nullptr)
        {
            const auto handler = eventHandler; // a copy: the handler may replace itself
            handler();
            return;
        }

        // What is left of an embedding that has gone: its windows' last events and errors.
        auto& x11 = *juce::X11Symbols::getInstance();
        XErrorTrap trap (display);

        while (x11.xPending (display) > 0)
        {
            XEvent event;
            x11.xNextEvent (display, &event);
        }
    }
} // namespace hm::web
