/*
 * Steps JUCE's message loop by hand and reads the process tree from /proc. waitUntil polls a
 * condition between dispatched messages, sleeping briefly when none is pending. evaluateToJson
 * builds on it to wait for an asynchronous script result. processExists and descendantsOf both
 * parse /proc/<pid>/stat after the last ")", because the process name between the parentheses may
 * hold spaces and parentheses itself.
 */
#include "WindowTestSupport.h"

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // The condition is checked first, so one that already holds returns true without dispatching
    // anything.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        // With true it does not block; when nothing was dispatched the loop sleeps 2 ms instead of
        // spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

juce::String evaluateToJson (hm::WebBrowserComponent& browser, const juce::String& script)
{
    // Shared, so the callback still has a slot to write into if it fires after this function has
    // returned on time-out.
    auto outcome = std::make_shared<std::optional<juce::String>>();
    browser.evaluateJavascript (script,
                                [outcome] (hm::WebBrowserComponent::EvaluationResult r)
                                {
                                    if (auto* error = r.getError())
                                        *outcome = "error: " + error->message;
                                    else
                                        *outcome = juce::JSON::toString (*r.getResult(), true);
                                });
    waitUntil ([&] { return outcome->has_value(); }, 10000);
    return outcome->value_or ("error: no answer");
}

bool processExists (int pid)
{
    // A zombie has ended; only its parent's wait is missing.
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    if (! std::getline (stat, text))
        return false;
    auto close = text.rfind (')');
    // The state letter sits two characters after ")"; for "12 (a b) Z 1" it is 'Z', so the process
    // counts as gone.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<int> descendantsOf (int pid)
{
    std::multimap<int, int> children;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const int child = entry.getFile().getFileName().getIntValue();
        // Non-numeric entries such as "self" give 0 and are skipped.
        if (child <= 0)
            continue;
        std::ifstream stat ("/proc/" + std::to_string (child) + "/stat");
        std::string text;
        if (! std::getline (stat, text))
            continue;
        auto close = text.rfind (')');
        if (close == std::string::npos)
            continue;
        // After ") " come the state and the parent's id.
        const int parent = std::atoi (text.c_str() + close + 4);
        children.emplace (parent, child);
    }

    std::vector<int> found;
    // Walks the parent-to-child map depth first from pid; each process has one parent in the map,
    // so each is listed once, in no sorted order.
    std::vector<int> todo { pid };
    while (! todo.empty())
    {
        const int p = todo.back();
        todo.pop_back();
        auto [from, to] = children.equal_range (p);
        for (auto i = from; i != to; ++i)
        {
            found.push_back (i->second);
            todo.push_back (i->second);
        }
    }
    return found;
}
} // namespace editortest
