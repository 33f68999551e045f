// JUCE's X11 declarations, to reach Xlib through the functions JUCE loads at run time.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XEmbedSocket.h"
#include "XConnection.h"
#include "XErrorTrap.h"

namespace hm::web
{
    namespace
    {
        // XEmbed's messages and flags (protocol version 0).
        constexpr long embeddedNotify = 0, windowActivate = 1, requestFocus = 3, focusIn = 4, focusOut = 5,
                       focusNext = 6, focusPrev = 7;
        // focusCurrent and focusFirst are the detail values of a focusIn message; focusFirst is
        // sent when the focus arrived by the Tab key. infoMapped is the bit of the second long of
        // _XEMBED_INFO through which the client asks to be mapped.
        constexpr long focusCurrent = 0, focusFirst = 1;
        constexpr long infoMapped = 1;

        // A host that hides its window tells nobody inside it; it is seen at the next look.
        constexpr int viewableCheckMs = 250;

        juce::X11Symbols& x11()
        {
            return *juce::X11Symbols::getInstance();
        }

        // JUCE asks whether its window has the keyboard focus by walking up from the focused window,
        // which is the helper's while the page has the keyboard, and may go in the middle of it.
        bool hasFocus (juce::ComponentPeer& peer)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XErrorTrap trap (juce::XWindowSystem::getInstance()->getDisplay());
            return peer.isFocused();
        }

        ::Window nativeWindowOf (juce::ComponentPeer& peer)
        {
            // The peer's native handle is a pointer-sized integer holding the X window id, so it
            // is converted to ::Window without any lookup.
            return (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
        }
    } // namespace

    /** Tells the socket when the component moves, changes its native window or its visibility. */
    class XEmbedSocket::Watcher final : public juce::ComponentMovementWatcher
    {
    public:
        // It watches the socket component itself, so moves, reparenting and visibility changes of
        // any of its ancestors also reach it.
        explicit Watcher (XEmbedSocket& s) : juce::ComponentMovementWatcher (&s), owner (s) {}

        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

        void componentMovedOrResized (bool, bool) override { owner.updateEmbeddedBounds(); }
        void componentPeerChanged() override { owner.updatePeer(); }
        void componentVisibilityChanged() override { owner.updateMapping(); }

    private:
        XEmbedSocket& owner;
    };

    // If open() fails, client is reset to 0, and no watcher or timer is made. The component then
    // does nothing, and release() returns early because display was never set.
    XEmbedSocket::XEmbedSocket (XConnection& c, unsigned long window) : client (window), connection (c)
    {
        setWantsKeyboardFocus (true);

        if (! open())
        {
            client = 0;
            return;
        }

        // The watcher comes first, so later changes are seen. updatePeer() then places the socket
        // in the current native window, and the timer polls for a host window hidden without any
        // event.
        watcher = std::make_unique<Watcher> (*this);
        updatePeer();
        startTimer (viewableCheckMs);
    }

    XEmbedSocket::~XEmbedSocket()
    {
        release();
    }

    // The socket window is first created at 1x1 under the root and only moves into the component's
    // native window in updatePeer(). open() returns true even when the client window turns out to
    // be gone; the socket then just stays empty.
    bool XEmbedSocket::open()
    {
        if (connection.get() == nullptr || client == 0)
            return false;

        display = connection.get();

        root = x11().xRootWindow (display, x11().xDefaultScreen (display));
        xembedAtom = x11().xInternAtom (display, "_XEMBED", False);
        infoAtom = x11().xInternAtom (display, "_XEMBED_INFO", False);

        XSetWindowAttributes attributes {};
        attributes.border_pixel = 0;
        attributes.background_pixmap = None;
        attributes.override_redirect = True;
        attributes.event_mask = SubstructureNotifyMask | VisibilityChangeMask;
        // override_redirect keeps a window manager from managing the socket while it sits at the
        // root before updatePeer() reparents it.
        socket = x11().xCreateWindow (display, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWEventMask | CWBorderPixel | CWBackPixmap | CWOverrideRedirect, &attributes);

        {
            XErrorTrap trap (display);
            XWindowAttributes current {};
            // Selecting PropertyChangeMask on the client is what lets handleEvent see later
            // changes to _XEMBED_INFO.
            x11().xSelectInput (display, client, PropertyChangeMask);
            // This records whether the client is already mapped, so updateMapping() compares
            // against the real state and does not skip a needed unmap.
            if (x11().xGetWindowAttributes (display, client, &current) != 0)
                mapped = current.map_state != IsUnmapped;
            x11().xReparentWindow (display, client, socket, 0, 0);
            // If the client window was invalid, the requests above fail, and client becomes 0 so
            // that no further request targets it.
            if (trap.sync())
                client = 0;
        }

        if (client != 0)
        {
            readInfo();
            // The XEmbed start message carries the socket's window id in data1 and reaches the
            // client only if the reparent succeeded.
            sendXEmbed (embeddedNotify, 0, (long) socket, 0);
        }

        // From here on, the shared connection's readable events come to this socket instead of
        // being drained by the connection itself.
        connection.setEventHandler ([this] { processEvents(); });
        afterRequests();
        return true;
    }

    // Teardown order: the timer, the pending async update and the watcher go first, so that no
    // callback runs on a half-released socket. Then the handler goes, so the connection drains the
    // remaining events by itself.
    void XEmbedSocket::release()
    {
        if (display == nullptr)
            return;

        stopTimer();
        cancelPendingUpdate();
        watcher.reset();
        connection.setEventHandler (nullptr);

        {
            XErrorTrap trap (display);

            if (client != 0)
            {
                x11().xSelectInput (display, client, NoEventMask);
                x11().xUnmapWindow (display, client);
                // The client is moved back to the root before the socket is destroyed, since
                // destroying an X window also destroys its children.
                x11().xReparentWindow (display, client, root, 0, 0);
            }

            // Gone already when the native window it sat in was destroyed.
            x11().xDestroyWindow (display, socket);
        }

        // These are cleared so that the destructor's second call returns at the display check.
        client = 0;
        socket = 0;
        mapped = false;
        display = nullptr;
    }

    void XEmbedSocket::processEvents()
    {
        if (display == nullptr)
            return;

        {
            XErrorTrap trap (display);

            // The loop drains every queued event, not only one, because the descriptor may not
            // become readable again for events already read into Xlib's queue.
            while (x11().xPending (display) > 0)
            {
                XEvent event;
                x11().xNextEvent (display, &event);
                handleEvent (&event);
            }
        }

        // The handlers may have issued requests, such as a resize or a map, and this sends them.
        afterRequests();
    }

    void XEmbedSocket::handleEvent (const void* e)
    {
        const auto& event = *static_cast<const XEvent*> (e);

        switch (event.type)
        {
            case PropertyNotify:
                if (event.xproperty.window == client && client != 0 && event.xproperty.atom == infoAtom)
                {
                    readInfo();
                    updateMapping();
                }
                break;

            case ConfigureNotify:
                // The component decides the window's size.
                if (event.xconfigure.window == client && client != 0
                    && (event.xconfigure.width != lastBounds.getWidth()
                        || event.xconfigure.height != lastBounds.getHeight() || event.xconfigure.x != 0
                        || event.xconfigure.y != 0)
                    && ! lastBounds.isEmpty())
                    x11().xMoveResizeWindow (display, client, 0, 0, (unsigned) lastBounds.getWidth(),
                                             (unsigned) lastBounds.getHeight());
                break;

            case ReparentNotify:
                // A client reparented anywhere else is no longer embedded. Zeroing client stops
                // every later request to it.
                if (event.xreparent.window == client && event.xreparent.parent != socket)
                    client = 0;
                break;

            case DestroyNotify:
                if (event.xdestroywindow.window == client)
                    client = 0;
                // The socket goes with the native window that contains it, and the client goes
                // with it as its child, so both are zeroed.
                if (event.xdestroywindow.window == socket)
                    socket = client = 0;
                break;

            case VisibilityNotify:
                updateMapping();
                break;

            case FocusIn:
                // A window manager gives the keyboard to the window it activates, also when the
                // page had it and is clicked.
                if (lastPeer != nullptr && event.xfocus.window == nativeWindowOf (*lastPeer))
                    keepKeyboard();
                break;

            case ClientMessage:
                // Only 32-bit XEmbed messages sent to the socket are taken. Their data.l[1] is the
                // message code, the same layout that sendXEmbed writes.
                if (event.xclient.window == socket && event.xclient.message_type == xembedAtom
                    && event.xclient.format == 32)
                {
                    // Acted on from the message loop, outside this connection's reading.
                    const auto message = event.xclient.data.l[1];
                    // The SafePointer lets the deferred call do nothing if the socket is deleted
                    // before the message loop runs it.
                    const juce::Component::SafePointer<XEmbedSocket> safe (this);
                    juce::MessageManager::callAsync (
                        [safe, message]
                        {
                            if (safe == nullptr)
                                return;
                            if (message == requestFocus)
                            {
                                // The lock and the trap are taken here for the same reason as in
                                // hasFocus: grabbing the focus leads JUCE into a focus check that
                                // walks through the helper's windows.
                                juce::XWindowSystemUtilities::ScopedXLock lock;
                                XErrorTrap trap (juce::XWindowSystem::getInstance()->getDisplay());
                                safe->grabKeyboardFocus();
                            }
                            else if (message == focusNext || message == focusPrev)
                                safe->moveKeyboardFocusToSibling (message == focusNext);
                        });
                }
                break;

            default:
                break;
        }
    }

    void XEmbedSocket::readInfo()
    {
        ::Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XErrorTrap trap (display);

        // This reads at most two longs of _XEMBED_INFO (version, flags). If the property is
        // missing, is of the wrong format or is too short, clientAsksToBeMapped keeps its previous
        // value.
        if (x11().xGetWindowProperty (display, client, infoAtom, 0, 2, False, infoAtom, &type, &format, &items, &after,
                                      &data)
                == Success
            && data != nullptr && format == 32 && items >= 2)
            clientAsksToBeMapped = (reinterpret_cast<const long*> (data)[1] & infoMapped) != 0;

        // Xlib allocates the returned data, and it is freed whenever it was set, even when its
        // format was rejected.
        if (data != nullptr)
            x11().xFree (data);
    }

    void XEmbedSocket::updatePeer()
    {
        auto* peer = getPeer();

        // With no display, or with the same native window as before, only the component's position
        // within it may have changed.
        if (display == nullptr || peer == lastPeer)
            return updateEmbeddedBounds();

        {
            XErrorTrap trap (display);

            // Without a peer, the socket is unmapped and moved to the root, so it is no longer a
            // child of a native window that may be destroyed.
            if (peer == nullptr)
            {
                x11().xUnmapWindow (display, socket);
                x11().xReparentWindow (display, socket, root, 0, 0);
            }
            else
            {
                x11().xReparentWindow (display, socket, nativeWindowOf (*peer), 0, 0);
                x11().xMapWindow (display, socket);
                // This connection's own selection on the native window, beside JUCE's.
                x11().xSelectInput (display, nativeWindowOf (*peer), FocusChangeMask);
            }
        }

        lastPeer = peer;
        // The old bounds were relative to the previous window. Clearing them makes
        // updateEmbeddedBounds() send the position even if the numbers match.
        lastBounds = {};
        updateEmbeddedBounds();

        if (peer != nullptr)
            sendXEmbed (windowActivate);

        updateMapping();
    }

    void XEmbedSocket::updateEmbeddedBounds()
    {
        auto* peer = getPeer();
        if (display == nullptr || peer == nullptr || peer != lastPeer)
            return;

        // This component's area in its native window, in that window's pixels.
        const auto area = (peer->getComponent().getLocalArea (this, getLocalBounds()).toDouble()
                           * peer->getPlatformScaleFactor() * peer->getComponent().getDesktopScaleFactor())
                              .getSmallestIntegerContainer();
        // A hidden or empty component still gets a 1x1 window, since X rejects windows of size
        // zero.
        const auto bounds = area.withSize (juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()));

        if (bounds == lastBounds)
            return;

        lastBounds = bounds;

        {
            XErrorTrap trap (display);
            x11().xMoveResizeWindow (display, socket, bounds.getX(), bounds.getY(), (unsigned) bounds.getWidth(),
                                     (unsigned) bounds.getHeight());
            // The client always fills the socket from its origin, so only the socket carries the
            // position.
            if (client != 0)
                x11().xMoveResizeWindow (display, client, 0, 0, (unsigned) bounds.getWidth(),
                                         (unsigned) bounds.getHeight());
        }

        afterRequests();
    }

    bool XEmbedSocket::nativeWindowViewable()
    {
        XWindowAttributes attributes {};
        XErrorTrap trap (display);
        // IsViewable holds only when every ancestor is mapped too, so an unmapped host window
        // counts as not viewable.
        return x11().xGetWindowAttributes (display, socket, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    void XEmbedSocket::updateMapping()
    {
        if (display == nullptr)
            return;

        // With no client, there is nothing left to map, and the timer that polls for it is stopped
        // for good.
        if (client == 0)
        {
            mapped = false;
            return stopTimer();
        }

        // The client is shown only if it asks to be, the peer is still the one the socket sits in,
        // and the component and each of its parents are visible.
        auto visible = clientAsksToBeMapped && lastPeer != nullptr && getPeer() == lastPeer;
        for (const juce::Component* c = this; visible && c != nullptr; c = c->getParentComponent())
            visible = c->isVisible();

        // Also false while the host's window, or a minimised one, is unmapped.
        visible = visible && nativeWindowViewable();

        // Requests are sent only on a change, which keeps the timer's 250 ms poll from generating
        // X traffic.
        if (visible == mapped)
            return;

        mapped = visible;

        {
            XErrorTrap trap (display);
            if (mapped)
                x11().xMapWindow (display, client);
            else
                x11().xUnmapWindow (display, client);
        }

        afterRequests();
    }

    void XEmbedSocket::sendXEmbed (long message, long detail, long data1, long data2)
    {
        if (display == nullptr || client == 0)
            return;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = client;
        event.xclient.message_type = xembedAtom;
        event.xclient.format = 32;
        // XEmbed's layout: the time, the message code, its detail and two data longs, which
        // handleEvent reads back from data.l[1].
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = message;
        event.xclient.data.l[2] = detail;
        event.xclient.data.l[3] = data1;
        event.xclient.data.l[4] = data2;

        {
            XErrorTrap trap (display);
            x11().xSendEvent (display, client, False, NoEventMask, &event);
        }

        afterRequests();
    }

    void XEmbedSocket::focusGained (FocusChangeType cause)
    {
        auto* peer = getPeer();
        // The X focus moves to the client only while the native window really holds the keyboard.
        // A focus given inside an inactive window is not pushed to X.
        if (display == nullptr || client == 0 || peer == nullptr || ! hasFocus (*peer))
            return;

        {
            XErrorTrap trap (display);
            x11().xSetInputFocus (display, client, RevertToParent, CurrentTime);
        }

        // Tab focus sends focusFirst so the page starts at its first focusable element; any other
        // cause keeps the page's own current element.
        sendXEmbed (focusIn, cause == focusChangedByTabKey ? focusFirst : focusCurrent);
    }

    void XEmbedSocket::focusLost (FocusChangeType)
    {
        if (display == nullptr || client == 0)
            return;

        // The page is always told, even when the X focus itself is left where it is.
        sendXEmbed (focusOut);

        // The keyboard stays with the native window when another component in it takes the focus;
        // when the window itself lost it, the focus is left where it went.
        auto* peer = getPeer();
        if (peer == nullptr || ! hasFocus (*peer))
            return;

        {
            XErrorTrap trap (display);
            ::Window focused = 0;
            int revert = 0;
            x11().xGetInputFocus (display, &focused, &revert);
            // The keyboard is taken back only from the client; a focus that has gone to another
            // window is left there.
            if (focused == client)
                x11().xSetInputFocus (display, nativeWindowOf (*peer), RevertToParent, CurrentTime);
        }

        afterRequests();
    }

    void XEmbedSocket::keepKeyboard()
    {
        auto* peer = getPeer();
        // hasKeyboardFocus(false) asks about this component alone, not its children.
        if (display == nullptr || client == 0 || peer == nullptr || peer != lastPeer || ! hasKeyboardFocus (false))
            return;

        // The component holds the keyboard, but its native window itself has it: the window was
        // activated and the page should take the keys again.
        {
            XErrorTrap trap (display);
            ::Window focused = 0;
            int revert = 0;
            x11().xGetInputFocus (display, &focused, &revert);
            // This acts only when the native window itself holds the X focus, which is the state a
            // window manager leaves after activating it.
            if (focused != nativeWindowOf (*peer))
                return;
            x11().xSetInputFocus (display, client, RevertToParent, CurrentTime);
        }

        sendXEmbed (focusIn, focusCurrent);
    }

    void XEmbedSocket::broughtToFront()
    {
        sendXEmbed (windowActivate);
    }

    void XEmbedSocket::afterRequests()
    {
        if (display == nullptr)
            return;

        // Requests sit in Xlib's buffer until flushed. Without this, the maps, moves and focus
        // changes above would be delayed.
        x11().xFlush (display);

        // Events that a round trip took in wake nothing: the connection's socket has been read.
        if (x11().xEventsQueued (display, QueuedAlready) > 0)
            triggerAsyncUpdate();
    }

    // The poll catches a host window hidden without any event, and it gives the page back the
    // keyboard after the window manager's activation.
    void XEmbedSocket::timerCallback()
    {
        updateMapping();
        keepKeyboard();
    }

    void XEmbedSocket::handleAsyncUpdate()
    {
        // This drains events already queued by a round trip, which would not make the connection's
        // descriptor readable.
        processEvents();
    }
} // namespace hm::web
