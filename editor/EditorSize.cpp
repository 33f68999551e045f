#include "EditorSize.h"

namespace hm
{
juce::Point<int> EditorSize::firstSize (juce::Rectangle<int> area, juce::BorderSize<int> frame)
{
    if (area.isEmpty())
        return { width, height };

    const auto room = frame.subtractedFrom (area);
    return { juce::jlimit (minWidth, width, room.getWidth()), juce::jlimit (minHeight, height, room.getHeight()) };
}

juce::BorderSize<int> EditorSize::frameAround (bool standalone)
{
    // JUCE's DocumentWindow: a 26 px title bar inside a 4 px resizable border.
    if (standalone)
        return { 30, 4, 4, 4 };

    // A window manager's title bar and border with a host's toolbar above the editor (Ardour's
    // is 34 px high).
    return { 64, 8, 16, 8 };
}

juce::Rectangle<int> EditorSize::openingArea (bool standalone)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display =
        standalone ? displays.getPrimaryDisplay() : displays.getDisplayForPoint (juce::Desktop::getMousePosition());

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}
} // namespace hm
