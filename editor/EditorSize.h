#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hm
{
// The editor's size limits and the size it opens at when the screen has room for it.
struct EditorSize
{
    static constexpr int minWidth = 900, minHeight = 600;
    static constexpr int maxWidth = 3000, maxHeight = 2000;
    static constexpr int width = 1400, height = 900;

    // The size to open at on a screen whose usable area is `area`, in a window that adds `frame`
    // around the editor: 1400 x 900 where that fits, else the largest size that fits, but never
    // under the minimum. An empty area (no screen known) gives 1400 x 900.
    static juce::Point<int> firstSize (juce::Rectangle<int> area, juce::BorderSize<int> frame);

    // What the window around the editor adds. The standalone's is JUCE's own window, drawn with
    // its title bar and border (no frame of the window manager's); a host's window adds its own
    // frame and usually a toolbar, which the editor cannot see before it opens, so a margin
    // stands for them.
    static juce::BorderSize<int> frameAround (bool standalone);

    // The usable area (without panels) of the screen the editor opens on: the main screen for the
    // standalone, where JUCE's window opens, else the one under the pointer, which the user has
    // just used to open the window. Empty when there is no screen.
    static juce::Rectangle<int> openingArea (bool standalone);
};
} // namespace hm
