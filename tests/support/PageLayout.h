#pragma once

#include <juce_graphics/juce_graphics.h>

// Where things are on the instrument page in the editor's 1400 x 900 window, and what the
// screen shows there. The page's layout is fixed by its style sheet for that size:
//  - main is a grid with 20 px side padding and columns 250 px, 280 px and 1fr with 14 px gaps,
//    so the third column (the drum, the cards and the pads) runs from x = 578 to x = 1380;
//  - the pads are nine equal columns with 6 px gaps in that column's footer: each is
//    (802 - 8 * 6) / 9 = 83.8 px wide and 62 px high, and sits on main's 18 px bottom padding,
//    so they span y = 820 to 882;
//  - the help button is the header's last 44 px on the right, from the window's top;
//  - the preset list is the first column's list from y = 61: the row of the War Drum (the first
//    sound of its group) spans x = 20 to 266 and y = 333 to 371.
// The tests check the pads are really there (their borders in a screenshot) before using them.
namespace deliverables::page
{
constexpr int width = 1400, height = 900;

enum Pad
{
    hit,
    centre,
    off,
    edge,
    rim,
    dead,
    flam,
    roll,
    choke
};

// The middle of a pad, in page coordinates (a press there plays at velocity 0.3 + 0.7 * 0.5).
juce::Point<int> padCentre (Pad pad);

juce::Point<int> helpButton();

// The middle of the War Drum's row in the preset list.
juce::Point<int> warDrumPreset();
// True when the screenshot shows the War Drum tile as the chosen sound.
bool warDrumPresetSelected (const juce::Image& page);

// True when the screenshot of the page shows the pads with their borders at full strength, that
// is the page has drawn them and neither the Start overlay nor the help window's darkened
// backdrop covers them.
bool padsShown (const juce::Image& page);

} // namespace deliverables::page
