/*
 * Gives tests direct access to the editor's private resource server, page-message handler, batch
 * builder, timer and version counters, plus helpers that turn JSON text into a var and a served
 * resource's bytes into a string.
 */
#pragma once

#include <Editor.h>
#include <ProcessorAccess.h>

using RumbardEditor = hm::Editor<RumbardGlue>;

// The tests' view inside the editor (a friend of it).
struct hm::EditorAccess
{
    static std::optional<WebBrowserComponent::Resource> serve (RumbardEditor& e, const juce::String& url)
    {
        return e.serveResource (url);
    }
    static void message (RumbardEditor& e, const juce::var& payload) { e.handlePageMessage (payload); }
    static juce::var batch (RumbardEditor& e) { return e.makeBatch(); }
    // Runs one timer tick by hand, so a test chooses when the editor next acts instead of waiting
    // for its timer.
    static void tick (RumbardEditor& e) { e.timerCallback(); }
    static bool pageReady (RumbardEditor& e) { return e.pageReady; }
    static int lastLayoutVersion (RumbardEditor& e) { return e.lastLayoutVersion; }
    static int lastStateVersion (RumbardEditor& e) { return e.lastStateVersion; }
    static WebBrowserComponent& browser (RumbardEditor& e) { return e.browser; }
};

using EditorView = hm::EditorAccess;

inline juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}

inline std::string textOf (const hm::WebBrowserComponent::Resource& r)
{
    // The resource's bytes are taken as they are, with no decoding, and the length comes from the
    // data's size rather than any terminator.
    return std::string (reinterpret_cast<const char*> (r.data.data()), r.data.size());
}
