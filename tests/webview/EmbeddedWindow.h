#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hm::test
{
    /** The X size of the helper's window embedded in the component's native window; empty when
        there is none. */
    juce::Rectangle<int> embeddedWindowSize (juce::Component& onDesktop);

    /** Resizes the embedded window from an X connection of its own, as the helper resizes its
        window, and at once makes a round trip on JUCE's connection, as JUCE's own code does at any
        moment on the message thread. The resulting event is then taken into Xlib's queue without
        the connection's socket waking JUCE's loop. False when there is no embedded window. */
    bool resizeEmbeddedWindowUnnoticed (juce::Component& onDesktop, int width, int height);
} // namespace hm::test
