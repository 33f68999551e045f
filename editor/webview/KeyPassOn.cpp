// JUCE's X11 declarations, to reach the display JUCE uses (its X functions are loaded at run time).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "KeyPassOn.h"
#include "WebViewProtocol.h"
#include "XErrorTrap.h"

#include <optional>

namespace hm::web
{
    namespace
    {
        // X's event type, whose macro JUCE's headers take away because it clashes with juce::KeyPress.
        constexpr int xKeyPressType = 2;

        // A key in three forms: JUCE's key code, the character it types (0 for named keys), and
        // the X keysym sent to other windows.
        struct Translated
        {
            int juceCode = 0;
            juce::juce_wchar text = 0;
            unsigned long keysym = 0;
        };

        // One row of the table mapping a named key to its JUCE code and X keysym.
        struct NamedKey
        {
            const char* name;
            int juceCode;
            unsigned long keysym;
        };

        // Accepts a single character, one of the names in the table, or F1 to F12; any other name
        // is not passed on.
        std::optional<Translated> translateKey (const juce::String& key)
        {
            if (key.length() == 1)
            {
                const auto c = key[0];
                // Latin-1 characters are their own keysyms; the rest of Unicode has its own range.
                const auto latin1 = (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff);
                // The character is both the code and the text. "é" (0xe9) keeps keysym 0xe9, while
                // "€" (0x20ac) becomes 0x010020ac. Control characters also take the Unicode form.
                return Translated { (int) c, c, latin1 ? (unsigned long) c : 0x01000000ul + (unsigned long) c };
            }

            static const NamedKey named[] = {
                { "Escape", juce::KeyPress::escapeKey, XK_Escape },
                { "Enter", juce::KeyPress::returnKey, XK_Return },
                { "Tab", juce::KeyPress::tabKey, XK_Tab },
                { "Backspace", juce::KeyPress::backspaceKey, XK_BackSpace },
                { "Delete", juce::KeyPress::deleteKey, XK_Delete },
                { "Insert", juce::KeyPress::insertKey, XK_Insert },
                { "Home", juce::KeyPress::homeKey, XK_Home },
                { "End", juce::KeyPress::endKey, XK_End },
                { "PageUp", juce::KeyPress::pageUpKey, XK_Page_Up },
                { "PageDown", juce::KeyPress::pageDownKey, XK_Page_Down },
                { "ArrowLeft", juce::KeyPress::leftKey, XK_Left },
                { "ArrowRight", juce::KeyPress::rightKey, XK_Right },
                { "ArrowUp", juce::KeyPress::upKey, XK_Up },
                { "ArrowDown", juce::KeyPress::downKey, XK_Down },
            };

            // The match is exact and case-sensitive, so "escape" is not found.
            for (const auto& k : named)
                if (key == k.name)
                    return Translated { k.juceCode, 0, k.keysym };

            // "F" followed by one or two digits. "F5" gives F1Key + 4 and XK_F1 + 4, while "F0"
            // and "F13" fall through to nothing. A lone "F" was already taken as a character.
            if (key.length() >= 2 && key.length() <= 3 && key[0] == 'F'
                && key.substring (1).containsOnly ("0123456789"))
            {
                const int n = key.substring (1).getIntValue();
                if (n >= 1 && n <= 12)
                    return Translated { juce::KeyPress::F1Key + n - 1, 0, (unsigned long) (XK_F1 + n - 1) };
            }

            return std::nullopt;
        }

        // Only Shift, Ctrl and Alt reach JUCE; Meta is carried only into the X event's state.
        juce::ModifierKeys juceModifiers (unsigned m)
        {
            int flags = 0;
            if ((m & HM_KEY_SHIFT) != 0)
                flags |= juce::ModifierKeys::shiftModifier;
            if ((m & HM_KEY_CTRL) != 0)
                flags |= juce::ModifierKeys::ctrlModifier;
            if ((m & HM_KEY_ALT) != 0)
                flags |= juce::ModifierKeys::altModifier;
            return juce::ModifierKeys (flags);
        }

        unsigned int xModifiers (unsigned m)
        {
            unsigned int state = 0;
            if ((m & HM_KEY_SHIFT) != 0)
                state |= ShiftMask;
            if ((m & HM_KEY_CTRL) != 0)
                state |= ControlMask;
            if ((m & HM_KEY_ALT) != 0)
                state |= Mod1Mask;
            if ((m & HM_KEY_META) != 0)
                state |= Mod4Mask;
            return state;
        }

        // A window counts as managed when it carries WM_STATE. Reading zero items asks only for
        // the property's type, which is None when it is absent.
        bool isManaged (::Display* display, ::Window window, ::Atom wmState)
        {
            auto* x = juce::X11Symbols::getInstance();
            ::Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const auto found = wmState != None
                && x->xGetWindowProperty (display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data)
                    == Success
                && type != None;
            if (data != nullptr)
                x->xFree (data);
            return found;
        }

        // The top-level window of another program that holds this window, or 0 when the window is a
        // top-level one itself. With a window manager that is the highest ancestor it manages (it
        // carries WM_STATE), not the manager's frame around it.
        ::Window foreignTopLevel (::Display* display, ::Window window)
        {
            auto* x = juce::X11Symbols::getInstance();
            // With True the atom is not created when missing. It is then None, no window counts as
            // managed, and the highest ancestor below the root is used.
            const auto wmState = x->xInternAtom (display, "WM_STATE", True);

            if (isManaged (display, window, wmState))
                return 0;

            ::Window topLevel = 0, managed = 0;

            // Walks up through the parents until the root. topLevel ends at the last ancestor
            // below the root, and managed at the highest one carrying WM_STATE.
            for (::Window current = window;;)
            {
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;

                // A failed query, such as for a window that has gone, sends nothing.
                if (x->xQueryTree (display, current, &root, &parent, &children, &count) == 0)
                    return 0;
                if (children != nullptr)
                    x->xFree (children);
                if (parent == 0 || parent == root)
                    break;

                current = parent;
                topLevel = parent;

                if (isManaged (display, current, wmState))
                    managed = current;
            }

            // When this window is itself a child of the root, both stay 0 and nothing is sent.
            return managed != 0 ? managed : topLevel;
        }

        void sendToForeignWindow (juce::ComponentPeer& peer, const Translated& k, const PassedKey& key)
        {
            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            if (display == nullptr)
                return;

            // The display is shared with JUCE's own X calls, so it is locked for the whole
            // exchange.
            juce::XWindowSystemUtilities::ScopedXLock lock;
            // The host's windows may go at any moment, and their errors would reach its handler.
            XErrorTrap trap (display);
            auto* x = juce::X11Symbols::getInstance();
            // The peer's native handle is its X window id.
            const auto own = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
            const auto target = foreignTopLevel (display, own);
            // Keycode 0 means the keysym is on no key of the current keyboard map, and the event
            // is then skipped.
            const auto keycode = x->xKeysymToKeycode (display, (KeySym) k.keysym);

            if (target == 0 || keycode == 0)
                return;

            XEvent event {};
            auto& e = event.xkey;
            e.type = key.down ? xKeyPressType : KeyRelease;
            e.display = display;
            e.window = target;
            e.root = x->xRootWindow (display, x->xDefaultScreen (display));
            e.subwindow = None;
            e.time = CurrentTime;
            e.state = xModifiers (key.modifiers);
            e.keycode = keycode;
            e.same_screen = True;

            // The mask follows the direction, so the target receives presses and releases as it
            // selected them.
            x->xSendEvent (display, target, True, key.down ? KeyPressMask : KeyReleaseMask, &event);
        }
    } // namespace

    // Offers a key to this component's window through JUCE first. When JUCE does not use it, the
    // key is sent as an X key event to the top-level window of the program holding this one.
    void passOnKey (juce::Component& from, const PassedKey& key)
    {
        auto* peer = from.getPeer();
        const auto translated = translateKey (key.key);

        if (peer == nullptr || ! translated.has_value())
            return;

        // A key handler may delete the component, which the SafePointer then shows as null.
        const juce::Component::SafePointer<juce::Component> safe (&from);
        // A release only tells JUCE that the key state changed; it carries no key code.
        const auto used = key.down ? peer->handleKeyPress (
                              juce::KeyPress (translated->juceCode, juceModifiers (key.modifiers), translated->text))
                                   : peer->handleKeyUpOrDown (false);

        // The key stops here if JUCE used it, if the component is gone, or if it lost its peer.
        // The peer is read again because a handler may have replaced it.
        if (used || safe == nullptr || (peer = from.getPeer()) == nullptr)
            return;

        sendToForeignWindow (*peer, *translated, key);
    }
} // namespace hm::web
