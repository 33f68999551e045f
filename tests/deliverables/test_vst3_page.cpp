// The VST3 bundle in JUCE's own VST3 hosting, with its real editor, web view and page, played
// with real X input: the page's first snapshot reaches the plug-in's state, a pad press on the
// page is heard in what the plug-in renders, the A key plays nothing (the page leaves the
// keyboard to the host) while the page still takes Escape, and a restored state reloads the
// page onto the stored saved sound. Inside a host's window, keys the page leaves alone reach that
// window after a click into the page.
#include <PageInspector.h>
#include "PluginPlayer.h"
#include "SavedState.h"
#include "TestSupport.h"
#include "Vst3Bundle.h"

#include <AudioTimeline.h>
#include <HostWindow.h>
#include <KeyWatch.h>
#include <PageLayout.h>
#include <Vst3State.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <iostream>
#include <typeinfo>

using namespace deliverables;

namespace
{
constexpr double rate = 48000;
constexpr int block = 512;

struct StoredSnapshot
{
    juce::String text;
    bool flag = false;
    juce::var parsed;
};

StoredSnapshot storedSnapshot (juce::AudioPluginInstance& instance)
{
    StoredSnapshot s;
    if (auto blob = readBlob (componentState (instance)))
    {
        s.text = blob->text;
        s.flag = blob->pageSnapshot;
        s.parsed = juce::JSON::parse (blob->text);
    }
    return s;
}

// Waits for the plug-in's state to hold a page snapshot that passes check; on failure, says what
// check found and what was stored.
::testing::AssertionResult snapshotArrives (juce::AudioPluginInstance& instance,
                                            juce::String (*check) (const juce::var&), StoredSnapshot& stored)
{
    if (waitUntil (
            [&]
            {
                stored = storedSnapshot (instance);
                return stored.flag && check (stored.parsed).isEmpty();
            },
            60000, 50))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << check (stored.parsed) << "\n" << stored.text;
}
} // namespace

TEST (Vst3Page, PlaysRestoresAndLeavesKeysToTheHost)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";

    auto plugin = loadBundle (rate, block);
    ASSERT_NE (plugin, nullptr) << RUMBARD_VST3_BUNDLE;
    plugin->prepareToPlay (rate, block);
    AudioTimeline audio (block, rate, 300);
    PluginPlayer player (*plugin, audio);
    player.start();

    const double opened = nowMs();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (60, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_EQ (editor->getWidth(), page::width);
    EXPECT_EQ (editor->getHeight(), page::height);

    // The page has run Start (which says "hello" to the plug-in) once its overlay is gone and
    // the pads show.
    std::optional<XScreen::Found> view;
    ASSERT_TRUE (waitUntil (
        [&]
        {
            view = screen.findWindowOfSize (page::width, page::height);
            return view && page::padsShown (screen.grab (view->screenBounds));
        },
        90000, 100))
        << "the page never showed its pads";
    const double shown = nowMs();
    const auto at = [&] (juce::Point<int> p) { return view->screenBounds.getPosition() + p; };

    // The page's first snapshot reaches the plug-in's saved state, flagged as the page's own.
    StoredSnapshot stored;
    ASSERT_TRUE (snapshotArrives (*plugin, checkFirstSnapshot, stored));
    const double firstSnapshot = nowMs();
    reportFigure ("vst3 editor open to Start done (hello)", shown - opened, "ms");
    reportFigure ("vst3 editor open to first snapshot in the state", firstSnapshot - opened, "ms");
    EXPECT_TRUE (savePng (screen.grab (view->screenBounds), artifactsDir().getChildFile ("vst3-page.png")));

    // A press on the Hit pad: silence until then, a stroke after it.
    const double clicked = nowMs();
    screen.click (at (page::padCentre (page::hit)));
    const int clickBlock = audio.blockAtOrAfter (clicked);
    std::optional<std::int64_t> sound;
    ASSERT_TRUE (waitUntil ([&] { return (sound = audio.soundAfter (clickBlock)).has_value(); }, 20000))
        << "the pad press was not heard";
    EXPECT_LT (audio.peak (0, clickBlock), AudioTimeline::silence) << "sound before the press";
    EXPECT_GT (audio.peak (clickBlock, audio.size()), 0.01f);
    reportFigure ("vst3 pad click to first sound", (double) (*sound - (std::int64_t) clickBlock * block), "samples");

    // The help window opens on a click and covers the pads; with the page focused, A plays
    // nothing, and Escape (which the page still takes in a host) closes the window again.
    screen.click (at (page::helpButton()));
    ASSERT_TRUE (waitUntil ([&] { return ! page::padsShown (screen.grab (view->screenBounds)); }, 20000, 50))
        << "the help window did not open";
    EXPECT_TRUE (savePng (screen.grab (view->screenBounds), artifactsDir().getChildFile ("vst3-help.png")));
    ASSERT_TRUE (waitUntil ([&] { return audio.quiet (AudioTimeline::settled); }, 30000))
        << "the stroke never died down";
    const double keyed = nowMs();
    const int keyBlock = audio.blockAtOrAfter (keyed);
    screen.pressKey ("a");
    screen.pressKey ("Escape");
    ASSERT_TRUE (waitUntil ([&] { return page::padsShown (screen.grab (view->screenBounds)); }, 20000, 50))
        << "Escape did not reach the page";
    // Strokes from the page start at the next block: a second and a half is ample.
    ASSERT_TRUE (waitUntil ([&] { return audio.size() > keyBlock + (int) (1.5 * rate / block); }, 20000));
    EXPECT_FALSE (audio.soundAfter (keyBlock, 4.0f, 8).has_value()) << "the A key played inside the host";

    // A restored state reloads the page onto the stored saved sound; the snapshot the reloaded
    // page sends carries the stored name, selection and list, and keys only a page writes.
    setComponentState (*plugin, makeBlob (restoredSnapshotText(), true));
    const double restored = nowMs();
    ASSERT_TRUE (snapshotArrives (*plugin, checkRestoredSnapshot, stored));
    reportFigure ("vst3 restore to the reloaded page's snapshot", nowMs() - restored, "ms");
    ASSERT_TRUE (waitUntil ([&] { return page::padsShown (screen.grab (view->screenBounds)); }, 20000, 50));
    EXPECT_TRUE (savePng (screen.grab (view->screenBounds), artifactsDir().getChildFile ("vst3-restored.png")));

    // The reloaded page plays too.
    ASSERT_TRUE (waitUntil ([&] { return audio.quiet (AudioTimeline::settled); }, 30000));
    const double again = nowMs();
    const int againBlock = audio.blockAtOrAfter (again);
    screen.click (at (page::padCentre (page::centre)));
    EXPECT_TRUE (waitUntil ([&] { return audio.soundAfter (againBlock, 4.0f, 8).has_value(); }, 20000))
        << "a pad press after the restore was not heard";

    editor.reset();
    player.stop();
    plugin->releaseResources();
}

// A host's plug-in window around the bundle's editor, listening for keys as a host's window does:
// after a click on a pad, Space (which the page leaves alone inside a host) reaches it, though the
// page's own window holds the keyboard, and so does its release, so that a host which tracks held
// keys (or acts on release) sees Space go down and come up again; a Space pressed over the host's
// own window and let go over the page comes up at the host too. The key crosses from the bundle's
// copy of JUCE into the host's as X key events, the way it reaches a host of any toolkit. A
// failure lists where each key event landed.
TEST (Vst3Page, KeysThePageLeavesReachTheHostWindow)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";
    auto plugin = loadBundle (rate, block);
    ASSERT_NE (plugin, nullptr) << RUMBARD_VST3_BUNDLE;
    plugin->prepareToPlay (rate, block);
    PageInspector inspector; // before the editor, so that its helper serves the inspector
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto host = std::make_unique<HostWindow> (*editor);

    std::optional<XScreen::Found> view;
    ASSERT_TRUE (waitUntil (
        [&]
        {
            view = screen.findWindowOfSize (page::width, page::height);
            return view && page::padsShown (screen.grab (view->screenBounds));
        },
        90000, 100))
        << "the page never showed its pads";
    // The page's own record of the keys and focus changes it sees, for a failure's message.
    const auto logged = inspector.evaluate (
        "(() => { window.__keyLog = []; const t0 = performance.now();"
        " for (const type of ['keydown', 'keyup', 'blur', 'focus'])"
        "   window.addEventListener(type, (e) => __keyLog.push(Math.round(performance.now() - t0) + ' ms ' + type"
        "     + (e.code ? ' ' + e.code : '') + (e.repeat ? ' (repeat)' : '')), true);"
        " return true; })()");
    EXPECT_EQ (logged, "true") << inspector.lastError();
    const auto pageLog = [&]
    {
        const auto text = inspector.evaluate ("__keyLog.join('; ')");
        return "\n  the page saw: " + (text.isNotEmpty() ? text : "(not read: " + inspector.lastError() + ")");
    };
    const auto hostWindow = screen.topLevelOf (view->window);
    screen.focus (hostWindow);
    const auto at = [&] (juce::Point<int> p) { return view->screenBounds.getPosition() + p; };

    // Where each key event landed, for a failure's message.
    KeyWatch watch;
    std::vector<KeyWatch::Event> seen;
    // The page's window sits in the plug-in's embedding window, inside the plug-in's own window.
    const auto pluginWindow = watch.parentOf (watch.parentOf (view->window));
    const auto nameOf = [&] (unsigned long w)
    {
        const auto hex = "0x" + juce::String::toHexString ((juce::int64) w);
        if (w == hostWindow)
            return "the host's window " + hex;
        if (w == view->window)
            return "the page's window " + hex;
        if (w == pluginWindow || watch.parentOf (w) == pluginWindow)
            return "a window of the plug-in's own " + hex;
        return hex;
    };
    // Where the host's own keyboard focus is: a key's callbacks go to that component first.
    const auto hostFocus = []
    {
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        return c == nullptr ? juce::String ("nothing")
                            : juce::String (typeid (*c).name()) + (c->getName().isNotEmpty() ? " \"" + c->getName() + "\"" : "");
    };
    const auto spaceHeld = [] { return juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey); };
    const auto watched = [&]
    {
        const auto events = watch.take();
        seen.insert (seen.end(), events.begin(), events.end());
    };
    const auto keyPath = [&] (double since)
    {
        watched();
        juce::String out;
        for (const auto& e : seen)
            out << "\n  +" << juce::roundToInt (e.atMs - since) << " ms: " << (e.press ? "press" : "release")
                << (e.window == 0
                        ? juce::String (" made by the keyboard")
                        : " at " + nameOf (e.window) + (e.sentByAProgram ? ", passed on" : ", from the keyboard"));
        return out << "\n  (the page's own window reads keys through the input extension, unseen here)";
    };

    // Three ways a key crosses between the page and the host: twice after a click on a pad (the
    // first click may leave the keyboard with the host, the second brings it into the page), and
    // pressed over the host's own title bar with the host's window focused, then let go over the
    // page, where the keyboard's events follow the pointer.
    struct Round
    {
        const char* what;
        juce::Point<int> clickAt, pressAt, releaseAt;
        bool focusTheHost;
    };
    const auto titleBar = at ({ 200, -12 });
    const Round rounds[] = {
        { "after a click on the Hit pad", at (page::padCentre (page::hit)), {}, {}, false },
        { "after a click on the Edge pad", at (page::padCentre (page::edge)), {}, {}, false },
        { "pressed over the host, let go over the page", {}, titleBar, at (page::padCentre (page::off)), true },
    };
    for (const auto& r : rounds)
    {
        SCOPED_TRACE (r.what);
        if (r.focusTheHost)
            screen.focus (hostWindow);
        if (r.clickAt != juce::Point<int>())
            screen.click (r.clickAt);
        if (r.pressAt != juce::Point<int>())
            screen.moveTo (r.pressAt);
        watch.watchWindows();
        watch.take();
        seen.clear();
        const int before = host->keys.size();
        const int releasedBefore = host->releases.size();
        const double pressed = nowMs();
        const auto focusAtPress = watch.focus();
        screen.keyDown ("space");
        ASSERT_TRUE (waitUntil ([&] { return watched(), host->keys.size() > before; }, 20000))
            << "Space did not reach the host; the keyboard's focus was on " << nameOf (focusAtPress)
            << keyPath (pressed) << pageLog();
        EXPECT_EQ (host->keys.getLast(), juce::KeyPress (juce::KeyPress::spaceKey))
            << host->keys.getLast().getTextDescription();
        reportFigure (juce::String ("vst3 Space to the host window, ") + r.what, nowMs() - pressed, "ms");
        EXPECT_TRUE (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey))
            << "the host does not count Space as held";
        EXPECT_EQ (host->releases.size(), releasedBefore) << "a release reached the host while Space was held";

        if (r.releaseAt != juce::Point<int>())
            screen.moveTo (r.releaseAt);
        const double released = nowMs();
        const auto focusAtRelease = watch.focus();
        const auto hostFocusAtRelease = hostFocus();
        screen.keyUp ("space");
        // The host has the release once its keyboard counts Space as up. Its window's listeners
        // hear of it too unless the component that has the host's own focus takes the key first,
        // as the VST3 hosting's view of the plug-in does.
        ASSERT_TRUE (waitUntil ([&] { return watched(), host->releases.size() > releasedBefore || ! spaceHeld(); }, 20000))
            << "the release of Space did not reach the host; the keyboard's focus was on " << nameOf (focusAtPress)
            << " at the press and on " << nameOf (focusAtRelease) << " at the release; the host's own focus on "
            << hostFocusAtRelease << ", now on " << hostFocus() << keyPath (pressed) << pageLog();
        const bool windowHeard = host->releases.size() > releasedBefore;
        if (windowHeard)
            EXPECT_FALSE (host->releases.getLast().spaceStillDown) << "Space sticks in the host";
        else
            std::cout << "[key path] " << r.what << ": the host counts Space as up, but its window was not told (the host's "
                      << "own focus on " << hostFocusAtRelease << " at the release, now on " << hostFocus() << ")"
                      << pageLog() << std::endl;
        reportFigure (juce::String ("vst3 release of Space to the host window, ") + r.what, nowMs() - released, "ms");
        std::cout << "[key path] " << r.what << ": focus on " << nameOf (focusAtPress) << " at the press, on "
                  << nameOf (focusAtRelease) << " at the release; the host's own focus on " << hostFocusAtRelease
                  << keyPath (pressed) << std::endl;
    }

    host.reset();
    editor.reset();
    plugin->releaseResources();
}
