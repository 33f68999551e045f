#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keys the page left alone (the helper sends them back, see HM_INIT_PASS_ON_KEYS), delivered to
// what is around the web view as if the page were not there.
namespace hm::web
{
    struct PassedKey
    {
        bool down = true;
        unsigned modifiers = 0; // HM_KEY_... bits
        juce::String key;       // the page's key value: "a", "A", " ", "Escape", "F5"...
    };

    // Offers the key to the JUCE components around `from` (from the one with the keyboard focus up
    // to the window), as the window would if the key had come to it. When none takes it and that
    // window is embedded in another program's window (a plug-in host's), the key goes on to that
    // program's top-level window as an X key event. Keys with no JUCE or X meaning are dropped.
    void passOnKey (juce::Component& from, const PassedKey& key);
} // namespace hm::web
