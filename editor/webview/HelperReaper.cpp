#include "HelperReaper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace hm::web
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // A killed group's members are watched a little longer, until they are all gone.
        constexpr auto watchLimit = std::chrono::milliseconds (3000);

        // How long a closed helper may take to end by itself.
        constexpr auto helperPatience = std::chrono::milliseconds (300);

        /** One ended helper and the process group it leads. */
        struct Closing
        {
            pid_t helper;
            Clock::time_point since;
            std::chrono::milliseconds grace;
            bool helperReaped = false;
            bool killed = false;

            // True once the helper is reaped and no process of its group is left.
            bool step()
            {
                const auto waited = Clock::now() - since;

                // The helper itself keeps nothing of the page: one that has not gone after a
                // moment is killed alone (WebKit's processes notice and end in their own way).
                if (! helperReaped && waited >= std::min (grace, helperPatience))
                    kill (helper, SIGKILL);

                if (! killed && waited >= grace)
                {
                    killed = true;
                    kill (-helper, SIGKILL);
                }

                if (! helperReaped)
                {
                    const auto result = waitpid (helper, nullptr, WNOHANG);

                    // ECHILD: someone else reaped it (a host that ignores SIGCHLD or waits for all).
                    helperReaped = result == helper || (result < 0 && errno == ECHILD);

                    if (! helperReaped)
                        return false;
                }

                // WebKit's processes end a little after the helper. They are children of this
                // process only when it reaps orphans, and are then reaped here.
                while (waitpid (-helper, nullptr, WNOHANG) > 0)
                {}

                return kill (-helper, 0) != 0 || Clock::now() - since >= grace + watchLimit;
            }
        };

        class Reaper
        {
        public:
            static Reaper& instance()
            {
                static Reaper reaper;
                return reaper;
            }

            void adopt (pid_t helper, std::chrono::milliseconds grace)
            {
                const std::lock_guard<std::mutex> hold (lock);
                closing.push_back ({ helper, Clock::now(), grace });

                if (! worker.joinable())
                    worker = std::thread ([this] { run(); });

                wake.notify_one();
            }

            // When this module goes (the host exits or unloads the plug-in) the thread must not
            // outlive the code it runs: it stops watching. Helpers still on their way end by
            // themselves (or with the host, which they watch), WebKit's processes after them.
            ~Reaper()
            {
                {
                    const std::lock_guard<std::mutex> hold (lock);
                    stopping = true;
                }

                wake.notify_one();

                if (worker.joinable())
                    worker.join();
            }

        private:
            void run()
            {
                std::unique_lock<std::mutex> hold (lock);

                while (! stopping)
                {
                    if (closing.empty())
                    {
                        wake.wait (hold, [this] { return stopping || ! closing.empty(); });
                        continue;
                    }

                    for (auto it = closing.begin(); it != closing.end();)
                        it = it->step() ? closing.erase (it) : it + 1;

                    wake.wait_for (hold, std::chrono::milliseconds (4));
                }
            }

            std::mutex lock;
            std::condition_variable wake;
            std::vector<Closing> closing;
            std::thread worker;
            bool stopping = false;
        };
    } // namespace

    void reapInBackground (pid_t helper, std::chrono::milliseconds grace)
    {
        if (helper <= 0)
            return;

        // Without grace the group is killed here and now (a signal never blocks); the thread
        // only reaps it.
        if (grace.count() <= 0)
        {
            kill (-helper, SIGKILL);
            kill (helper, SIGKILL);
        }

        Reaper::instance().adopt (helper, grace);
    }
} // namespace hm::web
