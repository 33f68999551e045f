// The editor's first size on the virtual screen this program runs on (CTest runs it on several:
// a laptop's 1366 x 768 and 1280 x 720, and 1920 x 1080): never larger than the screen can show
// with the window around it, never under 900 x 600, and 1400 x 900 where that fits. The
// standalone's window lies wholly on the screen, title bar included, whatever place its settings
// remember, and tells the window manager its smallest and largest sizes; the bundle's editor
// opens in JUCE's VST3 hosting at the size that leaves room for a host's frame and toolbar.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Vst3Bundle.h"

#include <HostWindow.h>
#include <StandaloneApp.h>
#include <XScreen.h>

#include <csignal>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace deliverables;

namespace
{
// JUCE's own title bar (26 px) and border (4 px) around the standalone's editor.
const juce::BorderSize<int> standaloneFrame { 30, 4, 4, 4 };

juce::Rectangle<int> screenArea()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

// 1400 x 900 within the room the screen leaves around the frame, 900 x 600 at least.
juce::Point<int> expectedFirstSize (int frameWidth, int frameHeight)
{
    const auto area = screenArea();
    return { juce::jlimit (900, 1400, area.getWidth() - frameWidth),
             juce::jlimit (600, 900, area.getHeight() - frameHeight) };
}

struct SizeHints
{
    bool minimum = false, maximum = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

SizeHints sizeHintsOf (unsigned long window)
{
    SizeHints found;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return found;
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, (Window) window, &hints, &supplied) != 0)
        found = { (hints.flags & PMinSize) != 0,
                  (hints.flags & PMaxSize) != 0,
                  hints.min_width,
                  hints.min_height,
                  hints.max_width,
                  hints.max_height };
    XCloseDisplay (display);
    return found;
}

// A place the standalone's settings remember for its window (none: a first start).
struct StoredPlace
{
    const char* label;
    bool stored;
    int x, y;
};

class StandaloneFirstSize : public ::testing::TestWithParam<StoredPlace>
{};
} // namespace

TEST_P (StandaloneFirstSize, WindowOpensWhollyOnTheScreenWithItsSizeLimits)
{
    const auto& place = GetParam();
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";
    const auto area = screenArea();
    const auto size = expectedFirstSize (standaloneFrame.getLeftAndRight(), standaloneFrame.getTopAndBottom());

    StandaloneApp app ("rumbard-first-size");
    app.writeSettings (std::nullopt);
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (app.settingsFile(), o);
        if (place.stored)
        {
            settings.setValue ("windowX", place.x);
            settings.setValue ("windowY", place.y);
        }
        else
        {
            settings.removeValue ("windowX");
            settings.removeValue ("windowY");
        }
        settings.saveIfNeeded();
    }
    ASSERT_TRUE (app.start (juce::File (RUMBARD_STANDALONE_APP)));

    // The page's window is exactly the editor's size.
    std::optional<XScreen::Found> view;
    const bool shown = waitUntil (
        [&]
        {
            view = screen.findWindowOfSize (size.x, size.y);
            return ! app.isRunning() || view.has_value();
        },
        90000, 100);
    ASSERT_TRUE (shown && view.has_value()) << place.label << ": no window of " << size.x << " x " << size.y
                                            << " on a screen of " << area.toString() << "\n"
                                            << screen.describeWindows() << app.log();

    // Its window (title bar and border included) lies on the screen; JUCE may still move it for
    // a moment after it showed.
    juce::Rectangle<int> window;
    EXPECT_TRUE (waitUntil (
        [&]
        {
            view = screen.findWindowOfSize (size.x, size.y);
            window = view.has_value() ? standaloneFrame.addedTo (view->screenBounds) : juce::Rectangle<int>();
            return area.contains (window);
        },
        20000, 100))
        << place.label << ": the window is at " << window.toString() << " on a screen of " << area.toString();

    const auto hints = sizeHintsOf (screen.topLevelOf (view->window));
    EXPECT_TRUE (hints.minimum && hints.maximum) << "the window tells no size limits";
    EXPECT_EQ (hints.minWidth, 900 + standaloneFrame.getLeftAndRight());
    EXPECT_EQ (hints.minHeight, 600 + standaloneFrame.getTopAndBottom());
    EXPECT_EQ (hints.maxWidth, 3000 + standaloneFrame.getLeftAndRight());
    EXPECT_EQ (hints.maxHeight, 2000 + standaloneFrame.getTopAndBottom());
    reportFigure (juce::String ("standalone first size on ") + area.toString() + " (" + place.label + ") width", size.x,
                  "px");

    app.end (SIGINT, 20000);
}

INSTANTIATE_TEST_SUITE_P (Places, StandaloneFirstSize,
                          ::testing::Values (StoredPlace { "first start", false, 0, 0 },
                                             StoredPlace { "top left", true, 0, 0 },
                                             StoredPlace { "off the bottom left", true, -900, 5000 },
                                             StoredPlace { "off the top right", true, 4000, -300 }));

TEST (Vst3FirstSize, EditorOpensAtTheSizeTheScreenLeavesForAHostsWindow)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";
    auto plugin = loadBundle (48000, 512);
    ASSERT_NE (plugin, nullptr);

    // A host's frame and toolbar: 16 px across, 80 px down.
    const auto size = expectedFirstSize (16, 80);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), size.x);
    EXPECT_EQ (editor->getHeight(), size.y);

    {
        HostWindow host (*editor);
        EXPECT_TRUE (waitUntil ([&] { return screen.findWindowOfSize (size.x, size.y).has_value(); }, 90000, 100))
            << "no page window of " << size.x << " x " << size.y << "\n"
            << screen.describeWindows();
        // And it keeps that size while the page loads and settles (a busy machine's late events
        // included).
        waitUntil ([] { return false; }, 3000);
        EXPECT_EQ (editor->getWidth(), size.x);
        EXPECT_EQ (editor->getHeight(), size.y);
        EXPECT_TRUE (screen.findWindowOfSize (size.x, size.y).has_value()) << screen.describeWindows();
    }
    editor.reset();
    plugin->releaseResources();
}
