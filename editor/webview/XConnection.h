#pragma once

#include <functional>
#include <memory>

struct _XDisplay;

namespace hm::web
{
    /** An X connection of the web view's own, on JUCE's display, for the embedding of the helper's
        window (XEmbedSocket).

        Inside a plug-in, every descriptor that JUCE's event loop watches is also registered with
        the host's run loop, and JUCE registers them all again whenever one comes or goes. Many
        hosts do not survive that while they are calling one of those descriptors, which is where
        all of the web view's own work runs (its helper's frames, its timers). So this connection
        is opened with the web view, while the host makes the editor, and closed with it, while the
        host removes the view; the embeddings made in between only take its events.

        Message thread only. */
    class XConnection
    {
    public:
        /** Opens the connection; get() is null when there is no display. */
        XConnection();
        ~XConnection();

        _XDisplay* get() const noexcept { return display; }

        /** Called whenever the connection has something to read; without a handler, the events
            that come are read and dropped. */
        void setEventHandler (std::function<void()> handler);

        XConnection (const XConnection&) = delete;
        XConnection& operator= (const XConnection&) = delete;

    private:
        void onReadable();

        _XDisplay* display = nullptr;
        int descriptor = -1;
        std::function<void()> eventHandler;
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    };
} // namespace hm::web
