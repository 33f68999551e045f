// JUCE's X11 declarations, to reach Xlib through the functions JUCE loads at run time.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace hm::web
{
    struct TrapRegistry
    {
        std::mutex lock;
        std::vector<XErrorTrap*> open;     // innermost last
        XErrorHandler displaced = nullptr; // kept after the last trap closes, for a handler that put ours back

        static TrapRegistry& get()
        {
            static TrapRegistry registry;
            return registry;
        }

        static int handleError (::Display* display, XErrorEvent* error)
        {
            auto& registry = get();
            XErrorHandler passOn = nullptr;
            {
                const std::lock_guard<std::mutex> guard (registry.lock);

                for (auto trap = registry.open.rbegin(); trap != registry.open.rend(); ++trap)
                {
                    if ((*trap)->display == display && error->serial >= (*trap)->firstSerial)
                    {
                        ++(*trap)->errors;
                        return 0;
                    }
                }

                passOn = registry.displaced;
            }

            return passOn != nullptr ? passOn (display, error) : 0;
        }

        void add (XErrorTrap& trap)
        {
            const std::lock_guard<std::mutex> guard (lock);

            // Still in place when a handler installed over ours put it back: then the one it
            // stood in front of is still the one to pass errors on to.
            if (open.empty())
                if (const auto previous = juce::X11Symbols::getInstance()->xSetErrorHandler (handleError);
                    previous != handleError)
                    displaced = previous;

            open.push_back (&trap);
        }

        void remove (XErrorTrap& trap)
        {
            const std::lock_guard<std::mutex> guard (lock);
            open.erase (std::remove (open.begin(), open.end(), &trap), open.end());

            if (! open.empty())
                return;

            // Whoever installed a handler while the traps were open keeps it.
            auto* x = juce::X11Symbols::getInstance();
            const auto current = x->xSetErrorHandler (displaced);
            if (current != handleError)
                x->xSetErrorHandler (current);
        }
    };

    XErrorTrap::XErrorTrap (::Display* d) : display (d), firstSerial (d != nullptr ? NextRequest (d) : 0)
    {
        if (display != nullptr)
            TrapRegistry::get().add (*this);
    }

    XErrorTrap::~XErrorTrap()
    {
        if (display == nullptr)
            return;

        sync();
        TrapRegistry::get().remove (*this);
    }

    bool XErrorTrap::sync()
    {
        if (display == nullptr)
            return false;

        juce::X11Symbols::getInstance()->xSync (display, False);
        const std::lock_guard<std::mutex> guard (TrapRegistry::get().lock);
        return errors > 0;
    }
} // namespace hm::web
