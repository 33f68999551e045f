#include "StandaloneWindow.h"
#include "TestSupport.h"

#include <PageLayout.h>

namespace deliverables
{
::testing::AssertionResult startAndWaitForPage (StandaloneApp& app, const XScreen& screen,
                                                std::optional<XScreen::Found>& view, const char* label)
{
    if (! screen.isOpen())
        return ::testing::AssertionFailure() << "no connection to the X display";
    if (! app.start (juce::File (RUMBARD_STANDALONE_APP)))
        return ::testing::AssertionFailure() << "could not start " << RUMBARD_STANDALONE_APP;
    const bool ok = waitUntil (
        [&]
        {
            if (! app.isRunning())
                return true;
            view = screen.findWindowOfSize (page::width, page::height);
            return view && page::padsShown (screen.grab (view->screenBounds));
        },
        90000, 100);
    if (! app.isRunning())
        return ::testing::AssertionFailure() << "the program ended:\n" << app.log();
    if (! ok)
    {
        // What the screen showed instead, and what the program's processes were doing, for
        // the failure's artifacts and message.
        if (view)
            savePng (screen.grab (view->screenBounds),
                     artifactsDir().getChildFile (juce::String ("standalone-not-shown-") + label + ".png"));
        savePng (screen.grab ({ 0, 0, 1600, 1000 }),
                 artifactsDir().getChildFile (juce::String ("standalone-not-shown-") + label + "-screen.png"));
        return ::testing::AssertionFailure()
            << "the page never showed its pads (" << (view ? "its window was there" : "no window of the page's size")
            << ")\n"
            << "the windows:\n"
            << screen.describeWindows() << "its processes (pid, state, CPU ticks, command):\n"
            << describeProcessesBelow (app.processId()) << app.log();
    }
    screen.focus (screen.topLevelOf (view->window));
    return ::testing::AssertionSuccess();
}

void chooseFromOptionsMenu (const XScreen& screen, const XScreen::Found& view, OptionsItem item)
{
    // JUCE's title bar is 26 px high above the 4 px border's inside edge; the Options button sits
    // 8 px from the window's left edge. The menu opens below the pointer, its items 21 px high
    // and its separators 11 px. The menu follows the pointer on a timer: the item is clicked once
    // the pointer has rested on it, and
    // pressed as a hand presses, not in one instant.
    const auto options = view.screenBounds.getPosition() + juce::Point<int> (34, -15);
    const int itemCentre[] = { 10, 43, 64, 97 };
    screen.click (options);
    waitUntil ([] { return false; }, 700);
    const auto at = options + juce::Point<int> (40, itemCentre[(int) item]);
    screen.moveTo (at);
    waitUntil ([] { return false; }, 300);
    screen.drag (at, at); // a press held for a moment, as a hand's
}
} // namespace deliverables
