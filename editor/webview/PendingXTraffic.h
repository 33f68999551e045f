#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hm::web
{
    /** Gets X traffic moving that JUCE would otherwise leave waiting.

        JUCE's message loop reads X events when the X connection's socket has data, and its
        requests leave when something flushes Xlib's buffer. Code that runs on the message thread
        outside that read (the embedding answers each resize of the helper's window from a posted
        message, with round trips and a resize of its own) leaves both kinds waiting: events that a
        round trip took in sit in Xlib's queue, and the last resize sits in its buffer, until the
        socket next has data. With nothing else going on at the display that is for good, and the
        page keeps a size that JUCE never answered (one pixel, say) until the mouse moves.

        While running, a few times a second it flushes what JUCE left in the buffer and, when
        events wait in the queue, sends a client message to the component's own window, whose
        arrival makes JUCE read and handle them all. Message thread only. */
    class PendingXTraffic : private juce::Timer
    {
    public:
        explicit PendingXTraffic (juce::Component& component) : owner (component) {}

        void start() { startTimer (checkMs); }
        void stop() { stopTimer(); }

    private:
        static constexpr int checkMs = 50;

        void timerCallback() override;

        juce::Component& owner;
        unsigned long wakeType = 0; // the client message's atom, once interned
    };
} // namespace hm::web
