#pragma once

#include <WebBrowserComponent.h>

#include <functional>
#include <vector>

// What the editor window and editor life tests need around the message loop and the helper's
// processes. The shared code is built without modal loops, so the loop is stepped through JUCE's
// own system-queue dispatcher.
namespace editortest
{
// Runs the message loop until the condition holds or the time is up.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 60000);

// Evaluates a script in the page and gives its value as JSON text, or "error: ...".
juce::String evaluateToJson (hm::WebBrowserComponent& browser, const juce::String& script);

bool processExists (int pid);

// Every process below pid (children, grandchildren, ...).
std::vector<int> descendantsOf (int pid);
} // namespace editortest
