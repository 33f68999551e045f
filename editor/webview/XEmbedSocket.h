#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

struct _XDisplay;

namespace hm::web
{
    class XConnection;

    /** Shows another program's X window (the helper's) in this component's area, the XEmbed way:
        the window is taken into a window of ours inside the component's native window, kept at the
        component's size and given the keyboard focus with the component.

        The other program may end, crash or be killed at any moment, and then every request that
        names its window fails. So all of this runs on an X connection of its own, every request
        inside an XErrorTrap: nothing of it touches JUCE's connection, and no error it meets reaches
        the process's handler (inside a plug-in, the host's). The connection is the web view's
        (XConnection), which outlives the socket.

        The window is mapped only while it can be seen: this component showing in a native window
        that is viewable. A host that hides or unmaps its window, or a minimised window, leaves it
        unmapped, so the program behind it knows it is not visible and draws nothing.

        Message thread only. */
    class XEmbedSocket final : public juce::Component, private juce::Timer, private juce::AsyncUpdater
    {
    public:
        XEmbedSocket (XConnection& connection, unsigned long window);

        /** Gives the window back to the root window, unmapped: delete this before the other program
            is told to end. */
        ~XEmbedSocket() override;

        /** Follows the component's area in its native window, for changes that leave its own size
            as it was (a parent's scale). */
        void updateEmbeddedBounds();

        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        void broughtToFront() override;

    private:
        class Watcher;

        bool open();
        void release();
        void processEvents();
        void handleEvent (const void* event);
        void readInfo();
        void updatePeer();
        void updateMapping();
        bool nativeWindowViewable();
        void keepKeyboard();
        void sendXEmbed (long message, long detail = 0, long data1 = 0, long data2 = 0);
        void afterRequests();
        void timerCallback() override;
        void handleAsyncUpdate() override;

        XConnection& connection;
        _XDisplay* display = nullptr;
        unsigned long client = 0, socket = 0, root = 0;
        unsigned long xembedAtom = 0, infoAtom = 0;
        bool clientAsksToBeMapped = true;
        bool mapped = false;
        juce::ComponentPeer* lastPeer = nullptr;
        juce::Rectangle<int> lastBounds;
        std::unique_ptr<Watcher> watcher;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XEmbedSocket)
    };
} // namespace hm::web
