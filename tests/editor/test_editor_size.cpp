// The size the editor opens at on the screens people have: 1400 x 900 where it fits with the
// window around it, else the largest size that fits, never under 900 x 600.
#include <EditorSize.h>

#include <gtest/gtest.h>

namespace
{
struct ScreenCase
{
    const char* label;
    juce::Rectangle<int> area; // the screen's usable area
    bool standalone;
    int width, height;
};

// The standalone's window adds 8 px across and 34 down (JUCE's title bar and border), a host's
// is taken to add 16 and 80.
const ScreenCase screens[] = {
    { "1920x1080", { 0, 0, 1920, 1080 }, true, 1400, 900 },
    { "1366x768", { 0, 0, 1366, 768 }, true, 1358, 734 },
    { "1280x720", { 0, 0, 1280, 720 }, true, 1272, 686 },
    { "1366x768 under a 32 px panel", { 0, 32, 1366, 736 }, true, 1358, 702 },
    { "1024x600 (under the minimum)", { 0, 0, 1024, 600 }, true, 1016, 600 },
    { "800x480 (under the minimum)", { 0, 0, 800, 480 }, true, 900, 600 },
    { "no screen known", {}, true, 1400, 900 },
    { "host on 1366x768", { 0, 0, 1366, 768 }, false, 1350, 688 },
    { "host on 1920x1080", { 0, 0, 1920, 1080 }, false, 1400, 900 },
    { "host on a second screen", { 1920, 0, 1280, 720 }, false, 1264, 640 },
};
} // namespace

TEST (EditorFirstSize, FitsTheScreenWithTheWindowAroundIt)
{
    for (const auto& c : screens)
    {
        const auto size = hm::EditorSize::firstSize (c.area, hm::EditorSize::frameAround (c.standalone));
        EXPECT_EQ (size, juce::Point<int> (c.width, c.height)) << c.label;
    }
}
