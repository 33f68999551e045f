#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Thread helpers of the stress test: a gate at which the worker threads can be held while the
// controlling thread looks at the processor, and a watchdog that ends the program with a message
// when a thread does not finish within its bound.
namespace stress
{
class PauseGate
{
public:
    explicit PauseGate (int workers) : active (workers) {}

    // Workers, between two operations: returns at once unless a pause was asked for.
    void checkpoint()
    {
        if (! wanted.load (std::memory_order_acquire))
            return;
        std::unique_lock<std::mutex> lock (mutex);
        ++held;
        changed.notify_all();
        changed.wait (lock, [this] { return ! wanted.load(); });
        --held;
    }

    // A worker that has finished stops counting.
    void leave()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        --active;
        changed.notify_all();
    }

    // Controller: holds every worker at its next checkpoint; false when they did not all arrive
    // within the bound (the gate then stays closed, the watchdog reports who is stuck).
    bool pauseAll (std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock (mutex);
        wanted.store (true, std::memory_order_release);
        return changed.wait_for (lock, bound, [this] { return held == active; });
    }

    void resumeAll()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        wanted.store (false);
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> wanted { false };
    int active;
    int held = 0;
};

// Each watched thread beats once per operation and says when it has finished. A thread that has
// not finished by its deadline, or made no progress for `stall`, ends the program with a report.
class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;

    Watchdog (std::vector<std::string> threadNames, Clock::time_point deadline, Clock::duration stall)
        : names (std::move (threadNames)),
          beats (names.size()),
          done (names.size()),
          lastBeat (names.size()),
          deadline (deadline),
          stall (stall)
    {
        for (auto& b : lastBeat)
            b = Clock::now();
        watcher = std::thread ([this] { watch(); });
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        watcher.join();
    }

    void beat (size_t thread) { beats[thread].fetch_add (1, std::memory_order_relaxed); }
    void finished (size_t thread) { done[thread].store (true); }

private:
    void watch()
    {
        std::vector<unsigned long long> seen (names.size(), 0);
        std::unique_lock<std::mutex> lock (mutex);
        while (! wake.wait_for (lock, std::chrono::milliseconds (200), [this] { return stopping; }))
        {
            const auto now = Clock::now();
            for (size_t i = 0; i < names.size(); ++i)
            {
                if (done[i].load())
                    continue;
                const auto count = beats[i].load (std::memory_order_relaxed);
                if (count != seen[i])
                {
                    seen[i] = count;
                    lastBeat[i] = now;
                }
                if (now > deadline)
                    fail ("did not finish within its bound", i);
                if (now - lastBeat[i] > stall)
                    fail ("made no progress (deadlock?)", i);
            }
        }
    }

    [[noreturn]] void fail (const char* what, size_t stuck)
    {
        std::fprintf (stderr, "\nWATCHDOG: the %s thread %s\n", names[stuck].c_str(), what);
        for (size_t i = 0; i < names.size(); ++i)
            std::fprintf (stderr, "  %-9s %s, %llu operations\n", names[i].c_str(),
                          done[i].load() ? "finished" : "running", beats[i].load());
        std::fflush (stderr);
        std::_Exit (3);
    }

    std::vector<std::string> names;
    std::vector<std::atomic<unsigned long long>> beats;
    std::vector<std::atomic<bool>> done;
    std::vector<Clock::time_point> lastBeat;
    const Clock::time_point deadline;
    const Clock::duration stall;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watcher;
};
} // namespace stress
