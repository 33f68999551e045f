// The editor as a plug-in host shows it: inside a host's window (a DocumentWindow that listens
// for keys), played with real X input. Keys the page does not take for text reach the host after
// clicks into the page; the name field and Escape in the help window stay the page's. The corner
// resizer is seen above the page and resizes the editor within its limits. The page is laid out
// in the editor's logical pixels and drawn at the physical scale, whatever GDK's own scale. In a
// host's window that never passes on a size, the editor follows that window and its own.

#include <EditorAccess.h>
#include <ForeignWindow.h>
#include <HostWindow.h>
#include <PageLayout.h>
#include <WindowTestSupport.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace editortest;
namespace layout = deliverables::page;

namespace
{
using deliverables::HostWindow;

RumbardEditor& asEditor (std::unique_ptr<juce::AudioProcessorEditor>& e)
{
    return dynamic_cast<RumbardEditor&> (*e);
}

juce::String inPage (RumbardEditor& e, const juce::String& expression)
{
    return evaluateToJson (EditorView::browser (e), expression);
}

// The page's window on the screen once the page shows its pads (Start has run).
std::optional<deliverables::XScreen::Found> waitForPads (const deliverables::XScreen& screen, int width, int height)
{
    std::optional<deliverables::XScreen::Found> view;
    waitUntil (
        [&]
        {
            view = screen.findWindowOfSize (width, height);
            return view && layout::padsShown (screen.grab (view->screenBounds));
        },
        90000);
    return view;
}

juce::File artifacts()
{
    const juce::File dir (RUMBARD_EDITOR_ARTIFACTS);
    dir.createDirectory();
    return dir;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The middle of the page's element with that id, in page coordinates, as the page lays it out.
juce::Point<int> centreOf (RumbardEditor& e, const char* id)
{
    const auto json = juce::JSON::parse (
        inPage (e,
                juce::String ("(() => { const r = document.getElementById('") + id
                    + "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
    return { juce::roundToInt ((double) json[0]), juce::roundToInt ((double) json[1]) };
}
} // namespace

TEST (EditorInHost, KeysThePageDoesNotTakeReachTheHost)
{
    deliverables::XScreen screen;
    ASSERT_TRUE (screen.isOpen());
    RumbardProcessor p;
    p.prepareToPlay (48000, 256);
    std::unique_ptr<juce::AudioProcessorEditor> owner (p.createEditor());
    auto& editor = asEditor (owner);
    HostWindow host (editor);

    const auto view = waitForPads (screen, layout::width, layout::height);
    ASSERT_TRUE (view.has_value()) << "the page never showed its pads";
    ASSERT_EQ (inPage (editor, "IN_DAW"), "true");
    screen.focus (screen.topLevelOf (view->window));
    const auto at = [&] (juce::Point<int> pt) { return view->screenBounds.getPosition() + pt; };

    // After a click on each kind of thing on the page, Space goes to the host.
    struct Target
    {
        const char* what;
        juce::Point<int> where;
    };
    const Target targets[] = {
        { "a pad", layout::padCentre (layout::hit) },
        { "a preset tile", layout::warDrumPreset() },
        { "a slider", centreOf (editor, "c_headLevel") },
        { "the picture", centreOf (editor, "cv") },
    };
    for (const auto& t : targets)
    {
        screen.click (at (t.where));
        const int before = host.keys.size();
        const double pressed = nowMs();
        screen.pressKey ("space");
        ASSERT_TRUE (waitUntil ([&] { return host.keys.size() > before; }, 20000))
            << "Space after a click on " << t.what;
        EXPECT_EQ (host.keys.getLast(), juce::KeyPress (juce::KeyPress::spaceKey)) << t.what;
        std::cout << "[ figure ] Space after a click on " << t.what << " at the host after "
                  << juce::roundToInt (nowMs() - pressed) << " ms" << std::endl;
    }
    // The pad and the picture each struck once (strokes land in the engine a little later).
    ASSERT_TRUE (waitUntil ([&] { return Access::engine (p).hits == 2; }, 20000)) << Access::engine (p).hits;

    // A letter the page plays nothing for inside a host arrives as the host would see it typed.
    screen.click (at (centreOf (editor, "c_headLevel")));
    const int beforeLetter = host.keys.size();
    screen.pressKey ("a");
    ASSERT_TRUE (waitUntil ([&] { return host.keys.size() > beforeLetter; }, 20000)) << "the A key";
    EXPECT_EQ (host.keys.getLast().getTextCharacter(), 'a') << host.keys.getLast().getTextDescription();

    // The save row's name field takes what is typed; nothing of it reaches the host or a pad.
    const auto saveOpen = centreOf (editor, "saveOpen"); // "+ Save this sound" focuses the name field
    screen.click (at (saveOpen));
    ASSERT_TRUE (waitUntil ([&] { return inPage (editor, "document.activeElement.id") == "\"saveName\""; }, 20000))
        << "focused: " << inPage (editor, "document.activeElement.id") << ", under the click: "
        << inPage (editor,
                   "document.elementFromPoint(" + juce::String (saveOpen.x) + ", " + juce::String (saveOpen.y)
                       + ").id");
    const int beforeTyping = host.keys.size();
    for (const auto* k : { "k", "i", "c", "k" })
        screen.pressKey (k);
    EXPECT_TRUE (
        waitUntil ([&] { return inPage (editor, "document.getElementById('saveName').value") == "\"kick\""; }, 20000))
        << inPage (editor, "document.getElementById('saveName').value");
    waitUntil ([] { return false; }, 500);
    EXPECT_EQ (host.keys.size(), beforeTyping) << host.keys.getLast().getTextDescription();
    EXPECT_EQ (Access::engine (p).hits, 2);

    // Escape still closes the help window, and the page keeps that key to itself.
    screen.click (at (layout::helpButton()));
    ASSERT_TRUE (
        waitUntil ([&] { return inPage (editor, "document.getElementById('help').hidden") == "false"; }, 20000));
    const int beforeEscape = host.keys.size();
    screen.pressKey ("Escape");
    EXPECT_TRUE (
        waitUntil ([&] { return inPage (editor, "document.getElementById('help').hidden") == "true"; }, 20000));
    waitUntil ([] { return false; }, 500);
    EXPECT_EQ (host.keys.size(), beforeEscape);
}

TEST (EditorInHost, CornerResizerIsSeenAndResizesWithinTheLimits)
{
    deliverables::XScreen screen;
    ASSERT_TRUE (screen.isOpen());
    RumbardProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> owner (p.createEditor());
    auto& editor = asEditor (owner);
    HostWindow host (editor);
    const auto view = waitForPads (screen, layout::width, layout::height);
    ASSERT_TRUE (view.has_value()) << "the page never showed its pads";

    // The grip's lines are drawn over the page's bottom-right corner.
    const auto corner =
        juce::Rectangle<int> (view->screenBounds.getRight() - 40, view->screenBounds.getBottom() - 40, 40, 40);
    const auto shot = screen.grab (corner);
    EXPECT_TRUE (deliverables::savePng (shot, artifacts().getChildFile ("editor-corner.png")));
    int bright = 0;
    for (int y = 22; y < 40; ++y)
        for (int x = 22; x < 40; ++x)
            bright += shot.getPixelAt (x, y).getBrightness() > 0.35f ? 1 : 0;
    EXPECT_GT (bright, 10) << "no grip drawn in the corner";

    // Drags of the grip: each shrinks or grows the editor, which is held to 900 x 600 at least. (Its
    // 3000 x 2000 at most lies beyond any drag on the 1600 x 1000 virtual screen.)
    struct Drag
    {
        int dx, dy, width, height;
    };
    const Drag drags[] = { { -200, -100, 1200, 800 }, { -800, -800, 900, 600 }, { 300, 200, 1200, 800 } };
    for (const auto& d : drags)
    {
        const auto grip = editor.getScreenBounds().getBottomRight() - juce::Point<int> (3, 3);
        screen.drag (grip, grip + juce::Point<int> (d.dx, d.dy));
        EXPECT_TRUE (waitUntil ([&] { return editor.getWidth() == d.width && editor.getHeight() == d.height; }, 20000))
            << "dragged by " << d.dx << ", " << d.dy << ": " << editor.getWidth() << " x " << editor.getHeight();
    }
    EXPECT_TRUE (waitUntil ([&] { return inPage (editor, "[innerWidth, innerHeight]") == "[1200, 800]"; }, 20000))
        << inPage (editor, "[innerWidth, innerHeight]");
}

// The page's CSS viewport is the editor's logical size, its device pixel ratio the physical scale:
// unscaled, with GDK told to draw at twice the size (which JUCE does not follow), and with a
// host's content scale of 2 (what JUCE's VST3 client does with IPlugViewContentScaleSupport).
struct ScaleCase
{
    const char* label;
    const char* gdkScale;
    float hostScale;
};

class EditorScale : public ::testing::TestWithParam<ScaleCase>
{};

TEST_P (EditorScale, PageIsLaidOutInLogicalPixels)
{
    const auto& c = GetParam();
    if (c.gdkScale != nullptr)
        setenv ("GDK_SCALE", c.gdkScale, 1); // the helper inherits it
    else
        unsetenv ("GDK_SCALE");

    RumbardProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> owner (p.createEditor());
    auto& editor = asEditor (owner);
    juce::Component hostView; // as a host's view holds the editor, scaled by the host's factor
    hostView.addAndMakeVisible (editor);
    editor.setScaleFactor (c.hostScale);
    hostView.setBounds (0, 0, juce::roundToInt (1400 * c.hostScale), juce::roundToInt (900 * c.hostScale));
    hostView.addToDesktop (0);
    hostView.setVisible (true);

    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (editor); }))
        << EditorView::browser (editor).getStatusMessage();
    const auto expected = "[1400, 900, " + juce::String (c.hostScale, 0) + "]";
    EXPECT_TRUE (
        waitUntil ([&] { return inPage (editor, "[innerWidth, innerHeight, devicePixelRatio]") == expected; }, 20000))
        << c.label << ": " << inPage (editor, "[innerWidth, innerHeight, devicePixelRatio]") << "\n"
        << deliverables::XScreen().describeWindows();
    unsetenv ("GDK_SCALE");
}

INSTANTIATE_TEST_SUITE_P (Scales, EditorScale,
                          ::testing::Values (ScaleCase { "unscaled", nullptr, 1.0f },
                                             ScaleCase { "GDK_SCALE 2", "2", 1.0f },
                                             ScaleCase { "host scale 2", nullptr, 2.0f }),
                          [] (const ::testing::TestParamInfo<ScaleCase>& info)
                          { return juce::String (info.param.label).removeCharacters (" _").toStdString(); });

// A host that embeds the editor's own window in a window of its own and never tells the editor
// of a new size (no onSize): when the host's window changes size (a window manager's resize), the
// page follows it within the editor's limits; when the editor changes its size (its corner, after
// the host had clamped it), its own window follows, so the page is shown at its whole size.
TEST (EditorInHost, FollowsAHostWindowThatSaysNothing)
{
    deliverables::XScreen screen;
    ASSERT_TRUE (screen.isOpen());
    deliverables::ForeignWindow hostWindow ({ 40, 40, 1400, 900 });
    ASSERT_TRUE (hostWindow.isOpen());

    RumbardProcessor p;
    // As JUCE's plug-in client holds the editor: a window of its own inside the host's (it goes
    // after the editor, as the client's does).
    juce::Component own;
    std::unique_ptr<juce::AudioProcessorEditor> owner (p.createEditor());
    auto& editor = asEditor (owner);
    own.setSize (editor.getWidth(), editor.getHeight());
    own.addAndMakeVisible (editor);
    own.addToDesktop (0, (void*) hostWindow.id());
    own.setVisible (true);
    ASSERT_TRUE (waitForPads (screen, layout::width, layout::height).has_value()) << "the page never showed its pads\n"
                                                                                  << screen.describeWindows();

    struct Step
    {
        int hostWidth, hostHeight, width, height;
    };
    for (const auto& s : { Step { 1100, 750, 1100, 750 }, Step { 700, 500, 900, 600 }, Step { 1300, 850, 1300, 850 } })
    {
        hostWindow.resize (s.hostWidth, s.hostHeight);
        EXPECT_TRUE (waitUntil ([&] { return editor.getWidth() == s.width && editor.getHeight() == s.height; }, 20000))
            << "the host's window at " << s.hostWidth << " x " << s.hostHeight << ": the editor is "
            << editor.getWidth() << " x " << editor.getHeight();
        const auto expected = "[" + juce::String (s.width) + ", " + juce::String (s.height) + "]";
        EXPECT_TRUE (waitUntil ([&] { return inPage (editor, "[innerWidth, innerHeight]") == expected; }, 20000))
            << inPage (editor, "[innerWidth, innerHeight]");
    }

    // The editor grows by itself; the host's window is left as it was.
    editor.setSize (1400, 900);
    EXPECT_EQ (own.getWidth(), 1400);
    EXPECT_EQ (own.getHeight(), 900);
    EXPECT_TRUE (waitUntil ([&] { return inPage (editor, "[innerWidth, innerHeight]") == "[1400, 900]"; }, 20000))
        << inPage (editor, "[innerWidth, innerHeight]");
    EXPECT_TRUE (screen.findWindowOfSize (1400, 900).has_value()) << screen.describeWindows();
}
