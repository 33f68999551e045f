// The bundle's editor in JUCE's VST3 hosting, resized every way a host's window changes size:
// by the page's resize corner (shrunk, then grown again: the page's window follows, with the
// corner at its new place), and by a window manager's resize of the host's window, which the
// host passes on (onSize) within the limits the view tells it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Vst3Bundle.h"

#include <HostWindow.h>
#include <XScreen.h>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <XWindowTree.h>

using namespace deliverables;

namespace
{
// Bright pixels of the grip drawn in the page's bottom-right corner.
int gripPixels (const XScreen& screen, juce::Rectangle<int> page)
{
    const auto shot = screen.grab ({ page.getRight() - 18, page.getBottom() - 18, 18, 18 });
    int bright = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            bright += shot.getPixelAt (x, y).getBrightness() > 0.35f ? 1 : 0;
    return bright;
}

struct HostedEditor
{
    HostedEditor()
    {
        plugin = loadBundle (48000, 512);
        if (plugin != nullptr)
            editor.reset (plugin->createEditorIfNeeded());
        if (editor != nullptr)
            host = std::make_unique<HostWindow> (*editor);
    }

    ~HostedEditor()
    {
        host.reset();
        editor.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // Waits for the page's window of that size.
    std::optional<XScreen::Found> pageOfSize (int width, int height) const
    {
        std::optional<XScreen::Found> found;
        waitUntil ([&] { return (found = screen.findWindowOfSize (width, height)).has_value(); }, 60000, 50);
        return found;
    }

    XScreen screen;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> host;
};
} // namespace

TEST (Vst3Resize, CornerShrinksAndGrowsThePage)
{
    HostedEditor h;
    ASSERT_TRUE (h.screen.isOpen()) << "no X display";
    ASSERT_NE (h.host, nullptr);
    auto page = h.pageOfSize (1400, 900);
    ASSERT_TRUE (page.has_value()) << h.screen.describeWindows();

    struct Drag
    {
        int dx, dy, width, height;
    };
    for (const auto& d :
         { Drag { -400, -200, 1000, 700 }, Drag { -600, -600, 900, 600 }, Drag { 500, 300, 1400, 900 } })
    {
        const auto grip = page->screenBounds.getBottomRight() - juce::Point<int> (4, 4);
        h.screen.drag (grip, grip + juce::Point<int> (d.dx, d.dy));
        page = h.pageOfSize (d.width, d.height);
        ASSERT_TRUE (page.has_value()) << "dragged by " << d.dx << ", " << d.dy << ": no page of " << d.width << " x "
                                       << d.height << "\n"
                                       << h.screen.describeWindows();
        // The corner can be grabbed again where it now is.
        EXPECT_TRUE (waitUntil ([&] { return gripPixels (h.screen, page->screenBounds) > 10; }, 20000))
            << "no grip at the page's corner after the drag to " << d.width << " x " << d.height;
    }
}

TEST (Vst3Resize, HostWindowResizedFromOutsideSizesThePageWithinItsLimits)
{
    HostedEditor h;
    ASSERT_TRUE (h.screen.isOpen()) << "no X display";
    ASSERT_NE (h.host, nullptr);
    const auto page = h.pageOfSize (1400, 900);
    ASSERT_TRUE (page.has_value()) << h.screen.describeWindows();

    // The host's top-level window resized as a window manager resizes it: JUCE's hosting asks
    // the plug-in's view what fits (checkSizeConstraint) and sets it (onSize).
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto top = (Window) h.screen.topLevelOf (page->window);
    const auto frame = h.host->getHeight() - h.editor->getHeight();
    struct Step
    {
        int width, height, pageWidth, pageHeight;
    };
    for (const auto& s : { Step { 1100, 750, 1100, 750 }, Step { 700, 500, 900, 600 }, Step { 1300, 850, 1300, 850 } })
    {
        XResizeWindow (display, top, (unsigned) s.width + 2, (unsigned) (s.height + frame));
        XSync (display, False);
        EXPECT_TRUE (h.pageOfSize (s.pageWidth, s.pageHeight).has_value())
            << "the host's window at " << s.width << " x " << s.height << ": no page of " << s.pageWidth << " x "
            << s.pageHeight << "\n"
            << h.screen.describeWindows();
    }
    XCloseDisplay (display);
}
