#include "PageLayout.h"

#include <cmath>
#include <cstdlib>

namespace deliverables::page
{
namespace
{
constexpr double columnLeft = 578.0, columnWidth = 802.0, padGap = 6.0;
constexpr double padWidth = (columnWidth - 8 * padGap) / 9.0;
constexpr int padTop = 820, padHeight = 62;

bool near (juce::Colour c, int r, int g, int b, int tolerance)
{
    return std::abs (c.getRed() - r) <= tolerance && std::abs (c.getGreen() - g) <= tolerance
        && std::abs (c.getBlue() - b) <= tolerance;
}

// How many of the eighteen pad edges (left and right of each pad) on the pads' middle line are
// drawn in the given colour.
int edgesOfColour (const juce::Image& img, int r, int g, int b)
{
    if (img.getWidth() < width || img.getHeight() < height)
        return 0;
    const int y = padTop + padHeight / 2;
    int found = 0;
    for (int i = 0; i < 9; ++i)
    {
        const double left = columnLeft + i * (padWidth + padGap);
        for (const double edge : { left, left + padWidth - 1.0 })
        {
            // The edge falls on a fractional position; look a pixel either side.
            bool hit = false;
            for (int dx = -1; dx <= 1 && ! hit; ++dx)
                hit = near (img.getPixelAt ((int) std::lround (edge) + dx, y), r, g, b, 10);
            found += hit ? 1 : 0;
        }
    }
    return found;
}
} // namespace

juce::Point<int> padCentre (Pad pad)
{
    const double left = columnLeft + (int) pad * (padWidth + padGap);
    return { (int) std::lround (left + padWidth / 2), padTop + padHeight / 2 };
}

juce::Point<int> helpButton()
{
    return { width - 22, 20 };
}

juce::Point<int> warDrumPreset()
{
    return { 143, 352 };
}

bool warDrumPresetSelected (const juce::Image& img)
{
    // The chosen tile turns from the list's dark brown (42,33,24) to gold (107,78,38); a point of
    // its background right of the name tells which.
    return img.getPixelAt (230, 352).getRed() > 80;
}

bool padsShown (const juce::Image& img)
{
    // A pad under the pointer has its hover border instead; allow for one.
    return edgesOfColour (img, 0x4a, 0x3c, 0x2c) >= 16;
}

} // namespace deliverables::page
