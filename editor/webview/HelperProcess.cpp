#include "HelperProcess.h"
#include "HelperReaper.h"
#include "WebViewProtocol.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace hm::web
{
    namespace
    {
        constexpr int socketBufferSize = 1 << 20;

        // More than this waiting for the helper means it no longer reads: it is ended instead.
        constexpr size_t maxWaitingBytes = 64u << 20;

        /** Waits for the helper to end; its waitpid status, or -1 when it was reaped elsewhere. */
        std::optional<int> waitForExit (pid_t pid, std::chrono::milliseconds patience)
        {
            const auto deadline = std::chrono::steady_clock::now() + patience;

            for (;;)
            {
                int status = 0;
                const auto result = waitpid (pid, &status, WNOHANG);

                if (result == pid)
                    return status;

                // ECHILD: someone else reaped it (a host that ignores SIGCHLD or waits for all).
                if (result < 0 && errno != EINTR)
                    return -1;

                if (std::chrono::steady_clock::now() >= deadline)
                    return std::nullopt;

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        std::string describeExit (std::optional<int> status)
        {
            if (! status.has_value())
                return "it hung up but was still running";

            if (*status < 0)
                return "it ended (reaped elsewhere, so how is unknown)";

            if (WIFSIGNALED (*status))
                return "it was killed by signal " + std::to_string (WTERMSIG (*status)) + " ("
                    + strsignal (WTERMSIG (*status)) + ")";

            const auto code = WEXITSTATUS (*status);
            const char* meaning = nullptr;

            switch (code)
            {
                case HM_EXIT_CLOSED:
                    meaning = "its socket was closed";
                    break;
                case HM_EXIT_USAGE:
                    meaning = "started without its socket";
                    break;
                case HM_EXIT_NO_DISPLAY:
                    meaning = "no display, or its window could not be made";
                    break;
                case HM_EXIT_NO_INIT:
                    meaning = "no start-up frame";
                    break;
                case HM_EXIT_PAGE_DIED:
                    meaning = "WebKit's web process ended";
                    break;
                default:
                    break;
            }

            return "it exited with code " + std::to_string (code)
                + (meaning != nullptr ? std::string (" (") + meaning + ")" : std::string());
        }

        /** Hosts may point the loader and GTK at libraries of their own (bundled older GLib or
            GTK 2 modules, say); the helper runs on the system's, so those settings are not passed
            on. Everything else (DISPLAY, XDG folders, locale) is. */
        std::vector<std::string> helperEnvironment()
        {
            static const char* const dropped[] = { "LD_LIBRARY_PATH", "LD_PRELOAD",          "GTK_PATH",
                                                   "GTK_MODULES",     "GTK_IM_MODULE_FILE",  "GDK_PIXBUF_MODULE_FILE",
                                                   "GIO_MODULE_DIR",  "GSETTINGS_SCHEMA_DIR" };
            std::vector<std::string> kept;

            for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            {
                const std::string variable (*entry);
                const auto name = variable.substr (0, variable.find ('='));
                bool keep = true;

                for (const auto* d : dropped)
                    keep = keep && name != d;

                if (keep)
                    kept.push_back (variable);
            }

            return kept;
        }

        /** The helper must not inherit signals that the host chose to ignore or block. */
        void resetSignals (posix_spawnattr_t& attributes)
        {
            sigset_t none, defaults;
            sigemptyset (&none);
            sigemptyset (&defaults);

            for (auto sig : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2 })
                sigaddset (&defaults, sig);

            posix_spawnattr_setsigmask (&attributes, &none);
            posix_spawnattr_setsigdefault (&attributes, &defaults);

            // A process group of its own, which WebKit's processes inherit: they can be ended
            // together with the helper.
            posix_spawnattr_setpgroup (&attributes, 0);
            posix_spawnattr_setflags (&attributes,
                                      POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        }
    } // namespace

    HelperProcess::~HelperProcess()
    {
        *alive = false;
        stop();

        if (watched >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (watched);
            close (watched);
        }
    }

    void HelperProcess::putU32 (std::vector<std::uint8_t>& into, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            into.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    }

    std::uint32_t HelperProcess::getU32 (const std::uint8_t* from)
    {
        return static_cast<std::uint32_t> (from[0]) | (static_cast<std::uint32_t> (from[1]) << 8)
            | (static_cast<std::uint32_t> (from[2]) << 16) | (static_cast<std::uint32_t> (from[3]) << 24);
    }

    bool HelperProcess::start (const std::string& executable, FrameHandler onFrame, EndHandler onEnd)
    {
        jassert (pid == 0 && socket < 0);

        if (executable.empty() || access (executable.c_str(), X_OK) != 0)
            return false;

        int ends[2];
        if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;

        // dup2 onto the same number would leave close-on-exec set, so keep the child's end off 3.
        if (ends[1] == HM_WEBVIEW_SOCKET_FD)
        {
            const auto moved = fcntl (ends[1], F_DUPFD_CLOEXEC, HM_WEBVIEW_SOCKET_FD + 1);
            close (ends[1]);
            ends[1] = moved;
        }

        for (auto fd : ends)
        {
            setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &socketBufferSize, sizeof socketBufferSize);
            setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &socketBufferSize, sizeof socketBufferSize);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, ends[1], HM_WEBVIEW_SOCKET_FD);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        resetSignals (attributes);

        const auto parent = std::to_string (getpid());
        char* argv[] = { const_cast<char*> (executable.c_str()), const_cast<char*> ("--parent"),
                         const_cast<char*> (parent.c_str()), nullptr };

        auto environment = helperEnvironment();
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back (variable.data());
        envp.push_back (nullptr);

        pid_t child = 0;
        const auto spawned = posix_spawn (&child, executable.c_str(), &actions, &attributes, argv, envp.data());

        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        close (ends[1]);

        if (spawned != 0)
        {
            close (ends[0]);
            return false;
        }

        pid = child;
        socket = watched = ends[0];
        fcntl (socket, F_SETFL, fcntl (socket, F_GETFL) | O_NONBLOCK);
        frameHandler = std::move (onFrame);
        endHandler = std::move (onEnd);

        // JUCE's event loop gathers the callbacks of every ready descriptor before it calls them,
        // so this one may still be called after an earlier one deleted this object.
        juce::LinuxEventLoop::registerFdCallback (socket,
                                                  [this, token = alive] (int)
                                                  {
                                                      if (*token)
                                                          onReadable();
                                                  });
        return true;
    }

    void HelperProcess::send (std::uint8_t type, const void* head, size_t headSize, const void* body, size_t bodySize)
    {
        if (socket < 0 || headSize + bodySize > HM_WEBVIEW_MAX_FRAME)
            return;

        std::vector<std::uint8_t> header;
        putU32 (header, static_cast<std::uint32_t> (headSize + bodySize));
        header.push_back (type);

        outbox.insert (outbox.end(), header.begin(), header.end());
        outbox.insert (outbox.end(), static_cast<const std::uint8_t*> (head),
                       static_cast<const std::uint8_t*> (head) + headSize);
        outbox.insert (outbox.end(), static_cast<const std::uint8_t*> (body),
                       static_cast<const std::uint8_t*> (body) + bodySize);

        if (! isTimerRunning() && ! flushOutbox())
            startTimer (5);

        // The end is then seen on the read side, like any other death of the helper.
        if (outbox.size() > maxWaitingBytes && pid > 0)
        {
            kill (pid, SIGKILL);
            outbox.clear();
        }
    }

    void HelperProcess::send (std::uint8_t type, const std::vector<std::uint8_t>& head, const std::string& body)
    {
        send (type, head.data(), head.size(), body.data(), body.size());
    }

    bool HelperProcess::flushOutbox()
    {
        size_t sentSoFar = 0;

        while (socket >= 0 && sentSoFar < outbox.size())
        {
            const auto sent =
                ::send (socket, outbox.data() + sentSoFar, outbox.size() - sentSoFar, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (sent > 0)
                sentSoFar += static_cast<size_t> (sent);
            else if (sent < 0 && errno == EINTR)
                continue;
            else
                break; // EAGAIN: later; a broken socket shows up as end of stream on the read side
        }

        outbox.erase (outbox.begin(), outbox.begin() + static_cast<std::ptrdiff_t> (sentSoFar));
        return outbox.empty();
    }

    void HelperProcess::timerCallback()
    {
        if (socket < 0 || flushOutbox())
            stopTimer();
    }

    void HelperProcess::onReadable()
    {
        // endPending: the end is on its way; the descriptor only reports the hang-up again.
        // No socket: it was closed after this call had been gathered.
        if (endPending || socket < 0)
            return;

        std::uint8_t chunk[65536];
        bool ended = false;

        for (;;)
        {
            const auto got = recv (socket, chunk, sizeof chunk, MSG_DONTWAIT);

            if (got > 0)
            {
                inbox.insert (inbox.end(), chunk, chunk + got);
                continue;
            }

            if (got < 0 && errno == EINTR)
                continue;

            ended = ! (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
            break;
        }

        const auto token = alive;

        if (! dispatchFrames())
            ended = true;

        if (! *token || ! ended || endPending)
            return;

        // Not from inside the descriptor's own callback: a host's run loop may still be walking
        // its handlers for this descriptor, and the end unregisters it.
        endPending = true;
        juce::MessageManager::callAsync (
            [this, token]
            {
                if (*token)
                    connectionEnded();
            });
    }

    bool HelperProcess::dispatchFrames()
    {
        const auto token = alive;
        size_t used = 0;
        auto pending = std::move (inbox);
        inbox.clear();

        while (pending.size() - used >= HM_WEBVIEW_HEADER_SIZE)
        {
            const auto* at = pending.data() + used;
            const auto size = getU32 (at);

            if (size > HM_WEBVIEW_MAX_FRAME)
                return false;

            if (pending.size() - used < HM_WEBVIEW_HEADER_SIZE + size)
                break;

            used += HM_WEBVIEW_HEADER_SIZE + size;
            pageLoaded = pageLoaded || at[4] == HM_FRAME_LOADED || at[4] == HM_FRAME_MESSAGE;
            const auto handler = frameHandler; // a copy: the handler may delete this object
            handler (at[4], at + HM_WEBVIEW_HEADER_SIZE, size);

            if (! *token || socket < 0)
                return true; // deleted or stopped by the handler
        }

        pending.erase (pending.begin(), pending.begin() + static_cast<std::ptrdiff_t> (used));
        pending.insert (pending.end(), inbox.begin(), inbox.end());
        inbox = std::move (pending);
        return true;
    }

    void HelperProcess::connectionEnded()
    {
        endPending = false;

        if (socket < 0)
            return;

        // The helper hung up (or broke the stream and now finds its socket closed): it is on its
        // way out, and reported as ended once it has gone.
        closeConnection();

        if (pid > 0)
        {
            const auto status = waitForExit (pid, std::chrono::milliseconds (200));
            endDescription = describeExit (status);

            if (status.has_value())
                pid = 0;
        }

        reap();

        if (auto handler = std::move (endHandler))
            handler();
    }

    void HelperProcess::closeConnection()
    {
        stopTimer();

        if (socket >= 0)
        {
            // The socket is closed, and its number stays watched, now of a descriptor that never
            // becomes readable, until this object goes.
            const auto quiet = eventfd (0, EFD_CLOEXEC);

            if (quiet < 0 || dup2 (quiet, socket) < 0)
            {
                juce::LinuxEventLoop::unregisterFdCallback (socket);
                close (socket);
                watched = -1;
            }

            if (quiet >= 0)
                close (quiet);

            socket = -1;
        }

        outbox.clear();
        inbox.clear();
    }

    void HelperProcess::stop()
    {
        closeConnection();
        reap();
    }

    void HelperProcess::reap()
    {
        // With its socket closed the helper quits by itself within milliseconds; waiting for that,
        // and ending a stuck one, is left to a thread, so a closing view never holds up the host.
        if (pid > 0)
            reapInBackground (std::exchange (pid, 0), pageLoaded ? graceAfterAPage : graceBeforeAnyPage);
    }
} // namespace hm::web
