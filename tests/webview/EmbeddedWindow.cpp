// JUCE's X11 declarations, to reach the display JUCE uses.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "EmbeddedWindow.h"
#include "XErrorWatch.h"

namespace hm::test
{
    namespace
    {
        std::vector<::Window> childrenOf (::Display* display, ::Window window)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            std::vector<::Window> out;
            // Returns an empty list when the query fails (the window is gone) or the window has no
            // children. The list Xlib allocates is copied and then freed.
            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
            {
                out.assign (children, children + count);
                XFree (children);
            }
            return out;
        }

        // The component's window holds the embedding's window, which holds the helper's. The
        // helper's is another program's and the embedding's goes with the view: either can go at
        // any moment, a request about it then fails, and there is no embedded window.
        ::Window embeddedWindow (::Display* display, juce::Component& onDesktop)
        {
            auto* peer = onDesktop.getPeer();
            // A component that is not on the desktop has no native window, and so nothing embedded
            // in it.
            if (peer == nullptr)
                return 0;
            const xerrors::TrappedXErrors vanishedWindows (display);
            // On X11 the peer's native handle is the window's X id.
            const auto own = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
            // Goes through the component window's children in order and takes the first one that
            // itself has a child. That grandchild is returned as the embedded window.
            for (const auto host : childrenOf (display, own))
                if (const auto inside = childrenOf (display, host); ! inside.empty())
                    return inside.front();
            return 0;
        }

        // A fresh connection for each call, opened when the object is made and closed when it goes
        // out of scope. A failed open leaves display null, and the callers check for that.
        struct OwnConnection
        {
            ::Display* display = XOpenDisplay (nullptr);
            OwnConnection() { xerrors::nameConnection (display, "the test's own connection (EmbeddedWindow)"); }
            ~OwnConnection()
            {
                if (display == nullptr)
                    return;
                // Forgotten before closing, so no error report refers to a closed display.
                xerrors::forgetConnection (display);
                XCloseDisplay (display);
            }
        };
    } // namespace

    juce::Rectangle<int> embeddedWindowSize (juce::Component& onDesktop)
    {
        OwnConnection x;
        // This scope covers both the tree walk and the attributes request. A window that goes in
        // between makes the request fail, and the result is an empty rectangle.
        const xerrors::TrappedXErrors vanishedWindow (x.display);
        XWindowAttributes attributes {};
        const auto window = x.display != nullptr ? embeddedWindow (x.display, onDesktop) : 0;
        if (window == 0 || XGetWindowAttributes (x.display, window, &attributes) == 0)
            return {};
        // Only the width and height are taken, so the rectangle's position stays at 0,0.
        return { attributes.width, attributes.height };
    }

    bool resizeEmbeddedWindowUnnoticed (juce::Component& onDesktop, int width, int height)
    {
        OwnConnection x;
        const auto window = x.display != nullptr ? embeddedWindow (x.display, onDesktop) : 0;
        if (window == 0)
            return false;
        {
            const xerrors::TrappedXErrors vanishedWindow (x.display);
            XResizeWindow (x.display, window, (unsigned) width, (unsigned) height);
            // any() makes a round trip first, so the resize has reached the server and any error
            // it caused is known here.
            if (vanishedWindow.any())
                return false;
        }

        auto* juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
        // JUCE's display is shared with JUCE's own code, so the sync is made under JUCE's X lock.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (juceDisplay, False);
        return true;
    }
} // namespace hm::test
