// The standalone application with its real web view and page, played with real X input and
// heard through an ALSA device that writes into a pipe: the page's first snapshot reaches the
// state the application saves when its window is closed, a pad press and the A key are heard
// (outside a plug-in host the page plays the computer keyboard), a roll held on K stops when the
// keyboard leaves the page, and a stored state opens the page on the stored saved sound. Ended by SIGTERM or SIGINT instead of its close button, the
// application saves its state just the same and quits with status 0; so it does when its window
// is closed after the page's view was killed. After a click on the title bar or the window's menu,
// or the window minimised and restored, the keys play the drum again.
#include "SavedState.h"
#include "StandaloneWindow.h"
#include "TestSupport.h"

#include <AudioTimeline.h>
#include <FifoCapture.h>
#include <PageLayout.h>
#include <ProcessWatch.h>
#include <StandaloneApp.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace deliverables;

namespace
{
constexpr double rate = 48000;
constexpr int block = 512;

// One run of the application, from its start to the page showing its pads.
struct Session
{
    explicit Session (const std::optional<juce::MemoryBlock>& storedState)
    {
        const auto fifo = app.home().getChildFile ("audio.fifo");
        capture = std::make_unique<FifoCapture> (fifo, audio);
        app.home().getChildFile (".asoundrc").replaceWithText (FifoCapture::alsaConfig (fifo));
        app.writeSettings (storedState);
    }

    ~Session()
    {
        // The capture reads on until the program has gone, so its audio thread never blocks.
        if (app.isRunning() && view)
            screen.click (closeButton());
        app.waitForExit (20000);
    }

    // Starts the program and waits for the page to have run Start (its pads uncovered).
    ::testing::AssertionResult startAndWaitForPage (const char* label)
    {
        if (! screen.isOpen())
            return ::testing::AssertionFailure() << "no connection to the X display";
        if (! capture->isOpen())
            return ::testing::AssertionFailure() << "no pipe for the audio";
        started = nowMs();
        if (auto shown = deliverables::startAndWaitForPage (app, screen, view, label); ! shown)
            return shown;
        reportFigure (juce::String ("standalone ") + label + " start to Start done (hello)", nowMs() - started, "ms");
        // The device has been running for a while by now; wait for its first blocks all the same.
        if (! waitUntil ([&] { return audio.size() > 10; }, 30000))
            return ::testing::AssertionFailure() << "no audio reached the device\n" << app.log();
        return ::testing::AssertionSuccess();
    }

    juce::Point<int> at (juce::Point<int> p) const { return view->screenBounds.getPosition() + p; }
    juce::Image shot() const { return screen.grab (view->screenBounds); }

    // Clicks (or types) and gives the first sound after it, measured against the tail before.
    std::optional<std::int64_t> play (const std::function<void()>& action, float factor,
                                      std::int64_t* fromSample = nullptr)
    {
        const int from = audio.blockAtOrAfter (nowMs());
        action();
        if (fromSample != nullptr)
            *fromSample = (std::int64_t) from * block;
        std::optional<std::int64_t> sound;
        waitUntil ([&] { return (sound = audio.soundAfter (from, factor, 8)).has_value(); }, 20000);
        return sound;
    }

    // JUCE's own title bar runs above the editor (the virtual display has no window manager to
    // draw one): 26 px high, its close button the last 1.2 * 26 px on the right.
    juce::Point<int> closeButton() const
    {
        return { view->screenBounds.getRight() - 15, view->screenBounds.getY() - 13 };
    }

    // The middle of the title bar, and of its Options button (at 8, 6 in the window, 60 px wide,
    // inside the window's 4 px border).
    juce::Point<int> titleBar() const { return { view->screenBounds.getCentreX(), view->screenBounds.getY() - 13 }; }
    juce::Point<int> optionsButton() const { return view->screenBounds.getPosition() + juce::Point<int> (34, -15); }

    // Closes the window with its close button, as a user would (the application then saves its
    // state), and waits for the program to end.
    ::testing::AssertionResult closeWindow()
    {
        screen.click (closeButton());
        const auto status = app.waitForExit (60000);
        if (! status)
            return ::testing::AssertionFailure() << "the program did not quit after its window was closed\n"
                                                 << app.log();
        if (*status != 0)
            return ::testing::AssertionFailure() << "exit status " << *status << "\n" << app.log();
        return ::testing::AssertionSuccess();
    }

    // Ends the program with a signal, as a session's logout, kill or Ctrl+C in a terminal does.
    ::testing::AssertionResult endWithSignal (int signal)
    {
        ::kill (app.processId(), signal);
        const auto status = app.waitForExit (60000);
        if (! status)
            return ::testing::AssertionFailure() << "the program did not quit after the signal\n" << app.log();
        if (*status != 0)
            return ::testing::AssertionFailure() << "exit status " << *status << "\n" << app.log();
        return ::testing::AssertionSuccess();
    }

    juce::var savedSnapshot (bool& flag) const
    {
        flag = false;
        if (auto data = app.savedStateBlob())
            if (auto blob = readBlob (*data))
            {
                flag = blob->pageSnapshot;
                return juce::JSON::parse (blob->text);
            }
        return {};
    }

    XScreen screen;
    StandaloneApp app;
    AudioTimeline audio { block, rate, 300 };
    std::unique_ptr<FifoCapture> capture;
    std::optional<XScreen::Found> view;
    double started = 0;
};

// The page sends its snapshot 400 ms after the last change (a stroke counts); this leaves it
// ample time on a busy machine before the window closes.
void letTheSnapshotGo()
{
    waitUntil ([] { return false; }, 2000);
}
} // namespace

TEST (StandalonePage, FirstSnapshotPadAndKeys)
{
    Session s (std::nullopt);
    ASSERT_TRUE (s.screen.isOpen()) << "no X display";
    ASSERT_TRUE (s.startAndWaitForPage ("fresh"));
    EXPECT_TRUE (savePng (s.shot(), artifactsDir().getChildFile ("standalone-page.png")));

    // Silence until the press on the Hit pad, a stroke after it.
    std::int64_t pressed = 0;
    const auto sound = s.play ([&] { s.screen.click (s.at (page::padCentre (page::hit))); }, 1.0f, &pressed);
    ASSERT_TRUE (sound.has_value()) << "the pad press was not heard\n" << s.app.log();
    EXPECT_LT (s.audio.peak (0, (int) (pressed / block)), AudioTimeline::silence) << "sound before the press";
    reportFigure ("standalone pad click to first sound at the device", (double) (*sound - pressed), "samples");

    // The keyboard reaches the page: the help window opens on a click and Escape closes it.
    // (The first click into the embedded page, on the pad, leaves the keyboard outside it; the
    // next click brings it in.)
    s.screen.click (s.at (page::helpButton()));
    ASSERT_TRUE (waitUntil ([&] { return ! page::padsShown (s.shot()); }, 20000, 50)) << "the help window did not open";
    s.screen.pressKey ("Escape");
    ASSERT_TRUE (waitUntil ([&] { return page::padsShown (s.shot()); }, 20000, 50)) << "Escape did not reach the page";

    // Outside a plug-in host the page plays the computer keyboard: A is a hit.
    ASSERT_TRUE (waitUntil ([&] { return s.audio.quiet (AudioTimeline::settled); }, 30000))
        << "the stroke never died down";
    const int keyBlock = s.audio.blockAtOrAfter (nowMs());
    EXPECT_TRUE (s.play ([&] { s.screen.pressKey ("a"); }, 4.0f).has_value())
        << "the A key played nothing (peak before " << s.audio.peak (keyBlock - 8, keyBlock) << ", after "
        << s.audio.peak (keyBlock, s.audio.size()) << ")";

    letTheSnapshotGo();
    ASSERT_TRUE (s.closeWindow());
    bool flag = false;
    const auto snapshot = s.savedSnapshot (flag);
    EXPECT_TRUE (flag) << "the saved state carries no page snapshot";
    EXPECT_EQ (checkFirstSnapshot (snapshot), "") << juce::JSON::toString (snapshot, true);
}

// A roll held on K stops once the keyboard leaves the page, as it does when the window's title bar
// is clicked (the window manager gives the keyboard to the window itself), though K is still down:
// the drum goes quiet and plays no stroke more until K is let go.
TEST (StandalonePage, ARollHeldOnAKeyStopsWhenTheKeyboardLeavesThePage)
{
    Session s (std::nullopt);
    ASSERT_TRUE (s.screen.isOpen()) << "no X display";
    ASSERT_TRUE (s.startAndWaitForPage ("roll"));
    // The keyboard into the page, as in the first test: the help window opened by a click, closed by Escape.
    s.screen.click (s.at (page::helpButton()));
    ASSERT_TRUE (waitUntil ([&] { return ! page::padsShown (s.shot()); }, 20000, 50)) << "the help window did not open";
    s.screen.pressKey ("Escape");
    ASSERT_TRUE (waitUntil ([&] { return page::padsShown (s.shot()); }, 20000, 50)) << "Escape did not reach the page";
    ASSERT_TRUE (waitUntil ([&] { return s.audio.quiet (AudioTimeline::settled); }, 30000));

    EXPECT_TRUE (s.play ([&] { s.screen.keyDown ("k"); }, 4.0f).has_value()) << "K played nothing";
    waitUntil ([] { return false; }, 1000);
    // The pointer on the title bar and the keyboard with the window, as a click there leaves them.
    s.screen.moveTo (s.at ({ page::width / 2, -13 }));
    s.screen.focus (s.screen.topLevelOf (s.view->window));
    EXPECT_TRUE (waitUntil ([&] { return s.audio.quiet (AudioTimeline::settled); }, 30000))
        << "the roll went on with the keyboard elsewhere";
    const int from = s.audio.blockAtOrAfter (nowMs());
    ASSERT_TRUE (waitUntil ([&] { return s.audio.size() > from + (int) (1.5 * rate / block); }, 20000));
    EXPECT_FALSE (s.audio.soundAfter (from, 4.0f, 8).has_value()) << "a stroke after the keyboard left the page";
    s.screen.keyUp ("k");
}

// The keys play the drum without a click into the page: from the window's opening, after a click
// on its title bar, after its Options menu was opened and closed with Escape, and after the
// window was minimised and restored.
TEST (StandalonePage, KeysPlayAfterTheTitleBarOrTheMenuHadTheClick)
{
    Session s (std::nullopt);
    ASSERT_TRUE (s.screen.isOpen()) << "no X display";
    ASSERT_TRUE (s.startAndWaitForPage ("keys"));

    struct Step
    {
        const char* what;
        std::function<void()> action;
    };
    const Step steps[] = {
        { "the opening alone", [&] {} },
        { "a click on the title bar", [&] { s.screen.click (s.titleBar()); } },
        { "the Options menu closed with Escape",
          [&]
          {
              s.screen.click (s.optionsButton());
              waitUntil ([] { return false; }, 1000);
              s.screen.pressKey ("Escape");
          } },
        { "the window minimised and restored",
          [&] { s.screen.minimiseAndRestore (s.screen.topLevelOf (s.view->window), 1000); } },
    };
    for (const auto& step : steps)
    {
        step.action();
        ASSERT_TRUE (waitUntil ([&] { return s.audio.quiet (AudioTimeline::settled); }, 30000))
            << "the stroke never died down";
        // A user who starts to play right away gets the keys after a moment.
        waitUntil ([] { return false; }, 500);
        EXPECT_TRUE (s.play ([&] { s.screen.pressKey ("a"); }, 4.0f).has_value())
            << "the A key played nothing after " << step.what;
        EXPECT_TRUE (savePng (s.shot(), artifactsDir().getChildFile ("standalone-keys-after-click.png")));
    }
}

TEST (StandalonePage, StoredStateOpensThePageOnTheSavedSound)
{
    Session s (makeBlob (restoredSnapshotText(), true));
    ASSERT_TRUE (s.screen.isOpen()) << "no X display";
    ASSERT_TRUE (s.startAndWaitForPage ("restored"));
    EXPECT_TRUE (savePng (s.shot(), artifactsDir().getChildFile ("standalone-restored.png")));

    const auto sound = s.play ([&] { s.screen.click (s.at (page::padCentre (page::edge))); }, 1.0f);
    EXPECT_TRUE (sound.has_value()) << "the pad press was not heard\n" << s.app.log();

    // The page's own snapshot (with the keys a page writes) carries the stored sound.
    letTheSnapshotGo();
    ASSERT_TRUE (s.closeWindow());
    bool flag = false;
    const auto snapshot = s.savedSnapshot (flag);
    EXPECT_TRUE (flag);
    EXPECT_EQ (checkRestoredSnapshot (snapshot), "") << juce::JSON::toString (snapshot, true);
}

// A signal ends the program as its close button does: the sound chosen on the page is saved, the
// exit status is 0, and the next start opens the page on that sound.
class StandaloneSignal : public ::testing::TestWithParam<int>
{};

TEST_P (StandaloneSignal, SavesTheChosenSoundAndQuitsCleanly)
{
    const auto choseWarDrum = [] (const juce::var& snapshot)
    { return snapshot["name"].toString() == "War Drum" && snapshot["cfg"]["body"].toString() == "war"; };

    std::optional<juce::MemoryBlock> saved;
    {
        Session s (std::nullopt);
        ASSERT_TRUE (s.screen.isOpen()) << "no X display";
        ASSERT_TRUE (s.startAndWaitForPage ("fresh"));
        s.screen.click (s.at (page::warDrumPreset()));
        // On a loaded machine the click can take seconds to reach the page; its snapshot follows
        // the choice shown, after the page's debounce.
        ASSERT_TRUE (waitUntil ([&] { return page::warDrumPresetSelected (s.shot()); }, 30000, 100))
            << "the page never showed the War Drum chosen";
        letTheSnapshotGo();
        ASSERT_TRUE (s.endWithSignal (GetParam()));
        bool flag = false;
        const auto snapshot = s.savedSnapshot (flag);
        EXPECT_TRUE (flag) << "no page snapshot saved";
        ASSERT_TRUE (choseWarDrum (snapshot)) << juce::JSON::toString (snapshot, true);
        saved = s.app.savedStateBlob();
    }

    // The page of the next start opens on the War Drum; the snapshot it sends after a stroke says so.
    Session again (saved);
    ASSERT_TRUE (again.startAndWaitForPage ("after a signal"));
    EXPECT_TRUE (savePng (again.shot(), artifactsDir().getChildFile ("standalone-after-signal.png")));
    again.screen.click (again.at (page::padCentre (page::hit)));
    letTheSnapshotGo();
    ASSERT_TRUE (again.closeWindow());
    bool flag = false;
    const auto snapshot = again.savedSnapshot (flag);
    EXPECT_TRUE (flag);
    EXPECT_TRUE (choseWarDrum (snapshot)) << juce::JSON::toString (snapshot, true);
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneSignal, ::testing::Values (SIGTERM, SIGINT),
                          [] (const ::testing::TestParamInfo<int>& info)
                          { return std::string (info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

// The page's view killed under the running application (its helper ended by SIGKILL, as a crash
// or the system's out-of-memory killer ends it) after a sound was chosen on the page: the window
// shows no page any more, and closed as a user closes it, it still saves the chosen sound and the
// program quits with status 0.
TEST (StandalonePage, ClosedAfterItsViewWasKilledStillSavesTheChosenSound)
{
    Session s (std::nullopt);
    ASSERT_TRUE (s.screen.isOpen()) << "no X display";
    ASSERT_TRUE (s.startAndWaitForPage ("before its view was killed"));
    s.screen.click (s.at (page::warDrumPreset()));
    ASSERT_TRUE (waitUntil ([&] { return page::warDrumPresetSelected (s.shot()); }, 30000, 100))
        << "the page never showed the War Drum chosen";
    letTheSnapshotGo();

    const auto helpers = editortest::liveChildrenNamed (editortest::webViewHelperName, s.app.processId());
    ASSERT_EQ (helpers.size(), 1u) << describeProcessesBelow (s.app.processId());
    const double killed = nowMs();
    ASSERT_EQ (::kill (helpers.front(), SIGKILL), 0);
    ASSERT_TRUE (waitUntil ([&] { return ! page::padsShown (s.shot()); }, 20000, 50))
        << "the window still shows the page's pads";
    reportFigure ("standalone helper killed to its window showing no pads", nowMs() - killed, "ms");
    EXPECT_TRUE (savePng (s.shot(), artifactsDir().getChildFile ("standalone-view-killed.png")));

    ASSERT_TRUE (s.closeWindow());
    bool flag = false;
    const auto snapshot = s.savedSnapshot (flag);
    EXPECT_TRUE (flag) << "no page snapshot saved";
    EXPECT_TRUE (snapshot["name"].toString() == "War Drum" && snapshot["cfg"]["body"].toString() == "war")
        << juce::JSON::toString (snapshot, true);
}
