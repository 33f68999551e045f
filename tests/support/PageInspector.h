#pragma once

#include <juce_core/juce_core.h>

// The page of a web-view helper started by this process, read from outside: while an inspector
// exists, helpers started afterwards (they inherit the environment) serve WebKit's remote
// inspector on a free local port, and evaluate() runs an expression in the page through it. For
// pages inside a plug-in bundle or another program (the standalone application), which offer the
// caller no way into their web view. Runs the script beside it in Node.js.
namespace deliverables
{
class PageInspector
{
public:
    PageInspector();
    ~PageInspector();

    // The expression's value as JSON text, or an empty string when the page could not be reached
    // or the expression threw (why is then in lastError()). Runs this process's message loop while
    // it waits, when there is one (a test hosting the plug-in and its editor).
    juce::String evaluate (const juce::String& expression);
    juce::String lastError() const { return error; }

private:
    juce::String address;
    juce::String error;
};
} // namespace deliverables
