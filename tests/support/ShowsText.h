#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hm::test
{
/** True when the component shows something other than the plain background around its text
        (the web view's status line, for instance). */
inline bool showsText (juce::Component& c)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds());
    const auto corner = image.getPixelAt (2, 2);

    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            if (image.getPixelAt (x, y) != corner)
                return true;
    return false;
}
} // namespace hm::test
