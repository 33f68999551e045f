// JUCE's X11 declarations, to reach the display JUCE uses.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "EmbeddedWindow.h"

namespace hm::test
{
    namespace
    {
        std::vector<::Window> childrenOf (::Display* display, ::Window window)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            std::vector<::Window> out;
            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
            {
                out.assign (children, children + count);
                XFree (children);
            }
            return out;
        }

        // The component's window holds the embedding's window, which holds the helper's.
        ::Window embeddedWindow (::Display* display, juce::Component& onDesktop)
        {
            auto* peer = onDesktop.getPeer();
            if (peer == nullptr)
                return 0;
            const auto own = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
            for (const auto host : childrenOf (display, own))
                if (const auto inside = childrenOf (display, host); ! inside.empty())
                    return inside.front();
            return 0;
        }

        struct OwnConnection
        {
            ::Display* display = XOpenDisplay (nullptr);
            ~OwnConnection()
            {
                if (display != nullptr)
                    XCloseDisplay (display);
            }
        };
    } // namespace

    juce::Rectangle<int> embeddedWindowSize (juce::Component& onDesktop)
    {
        OwnConnection x;
        XWindowAttributes attributes {};
        const auto window = x.display != nullptr ? embeddedWindow (x.display, onDesktop) : 0;
        if (window == 0 || XGetWindowAttributes (x.display, window, &attributes) == 0)
            return {};
        return { attributes.width, attributes.height };
    }

    bool resizeEmbeddedWindowUnnoticed (juce::Component& onDesktop, int width, int height)
    {
        OwnConnection x;
        const auto window = x.display != nullptr ? embeddedWindow (x.display, onDesktop) : 0;
        if (window == 0)
            return false;
        XResizeWindow (x.display, window, (unsigned) width, (unsigned) height);
        XSync (x.display, False);

        auto* juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (juceDisplay, False);
        return true;
    }
} // namespace hm::test
