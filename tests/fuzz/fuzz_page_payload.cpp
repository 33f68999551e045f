// The page's "toPlugin" messages: each input is JSON text (UTF-8, as the browser engine writes it)
// read as the web view reads what the page posts; an array stands for that many messages in a row (at most MAX_MESSAGES), anything else for
// one. Each message goes to a fresh headless editor's handlePageMessage, then the editor's timer
// runs and a block renders; the batch for the page is built and written as the page gets it, and
// more blocks render. Every sample must be finite and within the ceiling, the room length usable
// and the batch valid JSON.

#include "FuzzSupport.h"

#include <PageJson.h>

#include <cmath>

namespace
{
// Enough for a page load's burst of messages; bounds the work of one input (a room change
// builds a new impulse).
constexpr int MAX_MESSAGES = 16;

RumbardProcessor* processor = nullptr;

std::vector<juce::var> messagesOf (const juce::var& value)
{
    std::vector<juce::var> messages;
    if (auto* list = value.getArray())
    {
        for (const auto& item : *list)
            if ((int) messages.size() < MAX_MESSAGES)
                messages.push_back (item);
    }
    else
    {
        messages.push_back (value);
    }
    return messages;
}

// The editor puts "copy" text on the X clipboard, which a process without a display does not
// have (JUCE then calls into Xlib without a connection). Only a page shown on a display sends it.
bool needsDisplay (const juce::var& message)
{
    return message["type"].toString() == "copy";
}

void deliver (RumbardProcessor& p, const std::vector<juce::var>& messages, unsigned hash)
{
    RumbardEditor editor { p };
    int note = 36 + (int) (hash % 12);

    for (const auto& message : messages)
    {
        if (needsDisplay (message))
            continue;
        EditorView::message (editor, message);
        EditorView::tick (editor);
        fuzz::renderAndCheck (p, 1, note++);

        const double room = Access::roomSize (p);
        fuzz::check (room >= 0.4 && room <= 5.0, "the room length is outside [0.4, 5]");
    }

    const auto batch = EditorView::batch (editor);
    const auto text = juce::JSON::toString (batch, true);
    juce::var parsed;
    fuzz::check (juce::JSON::parse (text, parsed).wasOk(), "the batch is not JSON");
    fuzz::check (parsed["list"].size() >= 2, "the batch lacks the frame or the level");

    fuzz::renderAndCheck (p, 2, note);
    EditorView::tick (editor);
}

// JUCE's convolution builds each impulse it is handed into an engine on its loader thread and
// queues the impulses it has not reached yet (up to a thousand). Inputs come far faster than room
// changes from a page, so each input that changed the room waits (rendering silence) until the
// room plays the impulse of the current length, or for at most a few seconds.
void settleRoom (RumbardProcessor& p)
{
    const int expected = (int) std::floor (Access::roomSize (p) * fuzz::RATE);
    const auto until = juce::Time::getMillisecondCounter() + 4000;
    while (Access::roomImpulseLength (p) != expected && juce::Time::getMillisecondCounter() < until)
    {
        fuzz::renderAndCheck (p, 1, -1);
        juce::Thread::sleep (1);
    }
}

void warmUp (RumbardProcessor& p)
{
    const auto value = juce::JSON::parse (R"([{"type":"hello"},{"type":"roomSize","v":1.5},{"type":"wet","v":0.3},
        {"type":"engine","m":{"type":"config","cfg":{"body":"frame","skin":"goat","size":30}}},
        {"type":"engine","m":{"type":"trigger","kind":"flam","vel":0.9}},
        {"type":"snap","s":{"cfg":{"body":"frame"},"name":"x"}}])");
    deliver (p, messagesOf (value), 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor = &fuzz::start (warmUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The web view hands over the page's messages as the browser engine wrote them: UTF-8.
    if (! fuzz::isValidUtf8 (data, size) || fuzz::overflowsJuceNumberReader (data, size))
        return 0;

    auto& p = *processor;
    const auto value = hm::web::parsePageJson (juce::String::fromUTF8 ((const char*) data, (int) size));
    if (! value.has_value())
        return 0; // the web view drops text that is not JSON

    deliver (p, messagesOf (*value), fuzz::hashOf (data, size));

    // The next input starts from a new instance's state, but with the room this one left: the
    // room holds no state that a check depends on, and building it again costs more than an input.
    fuzz::reset (p, Access::roomSize (p));
    settleRoom (p);
    return 0;
}
