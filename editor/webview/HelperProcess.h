#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hm::web
{
    /** One running web-view helper program and the private socket to it.

        The helper is started with posix_spawn and gets its end of a socketpair as descriptor 3;
        frames (length, type byte, payload) go both ways. Incoming frames are read on the message
        thread through JUCE's event loop; outgoing ones never block it (what the socket does not
        take at once waits and is retried). Stopping closes the socket, which ends the helper, and
        returns at once: the helper is reaped in the background and killed, with WebKit's
        processes, if it does not go in time (HelperReaper.h). Message thread only.

        The socket's descriptor is watched from the start until this object goes, even after the
        socket closed (a descriptor that never becomes readable then holds its number): inside a
        plug-in, a change to the watched descriptors reaches the host's run loop, and it would
        come from inside the host's call of a descriptor, which many hosts do not survive.
    */
    class HelperProcess final : private juce::Timer
    {
    public:
        using FrameHandler = std::function<void (std::uint8_t type, const std::uint8_t* payload, size_t size)>;
        using EndHandler = std::function<void()>;

        HelperProcess() = default;
        ~HelperProcess() override;

        /** Starts the program; false when it could not be started at all. The frame handler may
            delete this object; the end handler runs later from the message loop, once the
            helper has gone and been reaped. */
        bool start (const std::string& executable, FrameHandler onFrame, EndHandler onEnd);

        /** Queues one frame whose payload is head followed by body. */
        void send (std::uint8_t type, const void* head, size_t headSize, const void* body, size_t bodySize);
        void send (std::uint8_t type, const std::vector<std::uint8_t>& head, const std::string& body);

        /** Closes the socket (the helper then ends) without waiting for the process yet. */
        void closeConnection();

        /** Closes the socket if still open and leaves the process to end in the background. */
        void stop();

        bool isConnected() const noexcept { return socket >= 0; }
        pid_t getProcessId() const noexcept { return pid; }

        /** How the helper ended, as far as this side saw it: its exit code and what that code
            means, the signal that killed it, or that it hung up and was still running. Empty
            until the end handler has been called. */
        const std::string& getEndDescription() const noexcept { return endDescription; }

        static void putU32 (std::vector<std::uint8_t>& into, std::uint32_t value);
        static std::uint32_t getU32 (const std::uint8_t* from);

    private:
        void onReadable();
        bool dispatchFrames();
        bool flushOutbox();
        void connectionEnded();
        void timerCallback() override;
        void reap();

        int socket = -1;
        int watched = -1; // the descriptor registered with the event loop, open until the end
        pid_t pid = 0;
        FrameHandler frameHandler;
        EndHandler endHandler;
        std::vector<std::uint8_t> inbox, outbox;
        std::string endDescription;
        bool endPending = false;
        bool pageLoaded = false; // a page has loaded or spoken: WebKit may hold some of its storage
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    };
} // namespace hm::web
