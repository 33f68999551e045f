// The bundle's editor in JUCE's own VST3 hosting, closed at every moment a host closes it and
// left without its helper at every moment the helper can die, the way a host meets both: a view
// made and released for "has an editor?", an editor closed as soon as shown, while its page
// loads and with its page shown; a host's window closed after a click into the page and a key
// the page leaves to the host, and one hidden, shown again and closed while hidden, as Ardour
// does when its user closes and reopens a plug-in's window; and the helper killed while it
// starts, while its page loads and with its page shown, after which the editor says so in place
// of the page, and is resized, clicked and closed. The host lives through each (an X error that
// would end a host fails the test where it comes in), keeps the X error handler it had, its own
// one too, and is left with no helper or WebKit process.
#include "TestSupport.h"
#include "Vst3Bundle.h"

#include <HostWindow.h>
#include <PageLayout.h>
#include <ProcessWatch.h>
#include <WindowTestSupport.h>
#include <XErrorWatch.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <unistd.h>

// Last: its macros (None, Bool, Status) would break the declarations above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace deliverables;

namespace
{
constexpr double rate = 48000;
constexpr int block = 512;

// A loaded machine can take tens of seconds to show the page the first time, as the other
// deliverables tests allow; a click, a key, the page again after its window was shown again or
// the editor's word on its lost view take seconds at most.
constexpr int pageLimitMs = 90000;
constexpr int stepLimitMs = 20000;
constexpr int failureLineLimitMs = 10000;
constexpr int goneLimitMs = 2500;

enum class What
{
    askForAnEditor,
    closeWhenShown,
    closeWhileLoading,
    closeWithThePageShown,
    closeAfterAClickAndAKey,
    hideShowAndCloseWhileHidden,
    killWhileStarting,
    killWhileLoading,
    killWithThePageShown
};

struct Case
{
    const char* name;
    What what;
    bool inHostWindow;    // in a host's window (HostWindow), else on the desktop by itself
    bool windowGoesFirst; // the host takes the editor out of its window and destroys that before the editor
    bool ownHandler;      // the host installs an X error handler of its own once the editor is open
};

const Case cases[] = {
    { "view made and released for has-an-editor", What::askForAnEditor, false, false, false },
    { "editor closed as soon as shown", What::closeWhenShown, false, false, false },
    { "editor closed while its page loads", What::closeWhileLoading, false, false, false },
    { "editor closed with its page shown", What::closeWithThePageShown, false, false, false },
    { "host window closed after a click into the page and a key", What::closeAfterAClickAndAKey, true, true, false },
    { "host window hidden, shown again and closed while hidden", What::hideShowAndCloseWhileHidden, true, false,
      false },
    { "helper killed while it starts", What::killWhileStarting, true, false, false },
    { "helper killed while its page loads", What::killWhileLoading, true, false, false },
    { "helper killed with its page shown, under an X error handler of the host's own", What::killWithThePageShown, true,
      false, true },
};

// The process's X error handler now. It is swapped for a moment for one that passes any error on
// to it (never for Xlib's own, which would end the program on an error in that moment).
XErrorHandler installedHandler()
{
    static XErrorHandler current = nullptr;
    current = XSetErrorHandler ([] (Display* d, XErrorEvent* e) { return current != nullptr ? current (d, e) : 0; });
    XSetErrorHandler (current);
    return current;
}

// A host's own X error handler, installed over the one in place once the plug-in is loaded and
// its editor open, as a host that sets up its handler late does. It passes every error on to the
// handler it replaced (the test program's, which fails the test); going, it puts that one back.
struct HostsOwnHandler
{
    HostsOwnHandler() { replaced = XSetErrorHandler (&passOn); }

    ~HostsOwnHandler()
    {
        XSetErrorHandler (replaced);
        replaced = nullptr;
    }

    static int passOn (Display* display, XErrorEvent* event)
    {
        return replaced != nullptr ? replaced (display, event) : 0;
    }

    static inline XErrorHandler replaced = nullptr;
};

// Whose a window is, by the _NET_WM_PID that GTK gives its windows (the helper's among them),
// read on a connection of the test's own. The window may go at any moment: its errors are trapped.
class WindowOwners
{
public:
    WindowOwners() : display (XOpenDisplay (nullptr))
    {
        xerrors::nameConnection (display, "the test's connection for windows' owners");
        if (display != nullptr)
            pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    }

    ~WindowOwners()
    {
        if (display == nullptr)
            return;
        xerrors::forgetConnection (display);
        XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // The process that made the window, or 0 when it does not say (or has gone).
    int pidOf (unsigned long window) const
    {
        const xerrors::TrappedXErrors trap (display);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int pid = 0;
        if (XGetWindowProperty (display, (Window) window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                &after, &data)
                == Success
            && data != nullptr && format == 32 && count == 1)
            pid = (int) *reinterpret_cast<const long*> (data);
        if (data != nullptr)
            XFree (data);
        return trap.any() ? 0 : pid;
    }

private:
    Display* display = nullptr;
    Atom pidAtom = 0;
};

// True when the editor's area shows a line of text on a plain background, as the editor does in
// place of its page once the page's view has gone: no pads, one colour all round, and something
// else only in a band across the middle, a few lines high at most. The edges (the resize grip in
// the bottom-right corner among them) are left out.
bool showsALineOfText (const juce::Image& shot)
{
    if (page::padsShown (shot))
        return false;
    const auto inner = shot.getBounds().reduced (24);
    if (inner.isEmpty())
        return false;
    const juce::Image::BitmapData pixels (shot, juce::Image::BitmapData::readOnly);
    const auto background = pixels.getPixelColour (inner.getX(), inner.getY());
    const auto differs = [&] (juce::Colour c)
    {
        return std::abs (c.getRed() - background.getRed()) > 24 || std::abs (c.getGreen() - background.getGreen()) > 24
            || std::abs (c.getBlue() - background.getBlue()) > 24;
    };
    int marked = 0, left = inner.getRight(), right = inner.getX(), top = inner.getBottom(), bottom = inner.getY();
    for (int y = inner.getY(); y < inner.getBottom(); ++y)
        for (int x = inner.getX(); x < inner.getRight(); ++x)
            if (differs (pixels.getPixelColour (x, y)))
            {
                ++marked;
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    // A line of 16 px text: hundreds of pixels, in a band far narrower than the area.
    return marked >= 50 && marked < inner.getWidth() * inner.getHeight() / 20 && bottom - top <= 80
        && std::abs ((top + bottom) / 2 - inner.getCentreY()) <= 40
        && std::abs ((left + right) / 2 - inner.getCentreX()) <= inner.getWidth() / 8;
}

// One case from the editor's opening to its close; the caller checks what the close left.
void drive (juce::AudioPluginInstance& plugin, const XScreen& screen, const WindowOwners& owners, const Case& c,
            std::optional<HostsOwnHandler>& ownHandler)
{
    if (c.what == What::askForAnEditor)
    {
        EXPECT_TRUE (plugin.hasEditor());
        return;
    }

    const double opened = nowMs();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    std::unique_ptr<HostWindow> host;
    if (c.inHostWindow)
        host = std::make_unique<HostWindow> (*editor);
    else
    {
        editor->setTopLeftPosition (60, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    if (c.ownHandler)
        ownHandler.emplace();

    // The host's order: the editor deleted in its window (as JUCE's own plug-in host does), or
    // taken out of a window destroyed first.
    const auto close = [&]
    {
        if (c.windowGoesFirst)
            host.reset();
        editor.reset();
        host.reset();
    };

    std::optional<XScreen::Found> view;
    const auto padsShown = [&] (int timeoutMs)
    {
        return waitUntil (
            [&]
            {
                view = screen.findWindowOfSize (page::width, page::height);
                return view && page::padsShown (screen.grab (view->screenBounds));
            },
            timeoutMs, 100);
    };
    const auto helpers = [] { return editortest::liveChildrenNamed (editortest::webViewHelperName); };

    int helper = 0;
    switch (c.what)
    {
        case What::askForAnEditor: // answered above
            return;
        case What::closeWhenShown:
            return close();
        case What::closeWhileLoading:
            waitUntil ([] { return false; }, 300);
            return close();
        case What::closeWithThePageShown:
            ASSERT_TRUE (padsShown (pageLimitMs)) << "the page never showed its pads";
            reportFigure (juce::String (c.name) + ", open to pads shown", nowMs() - opened, "ms");
            return close();

        case What::closeAfterAClickAndAKey:
        {
            ASSERT_TRUE (padsShown (pageLimitMs)) << "the page never showed its pads";
            screen.focus (screen.topLevelOf (view->window));
            screen.click (view->screenBounds.getPosition() + page::padCentre (page::off));
            const int before = host->keys.size();
            screen.pressKey ("a");
            ASSERT_TRUE (waitUntil ([&] { return host->keys.size() > before; }, stepLimitMs))
                << "the A key did not reach the host";
            const auto key = host->keys.getLast(); // (after the X headers, KeyPress is one of their macros)
            EXPECT_EQ (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()),
                       (juce::juce_wchar) 'a')
                << key.getTextDescription();
            return close();
        }

        case What::hideShowAndCloseWhileHidden:
        {
            ASSERT_TRUE (padsShown (pageLimitMs)) << "the page never showed its pads";
            host->setVisible (false);
            waitUntil ([] { return false; }, 1500);
            EXPECT_FALSE (screen.findWindowOfSize (page::width, page::height).has_value())
                << "the page is still on the screen with the host's window hidden";
            const double reshown = nowMs();
            host->setVisible (true);
            ASSERT_TRUE (padsShown (stepLimitMs)) << "the pads did not show again with the window";
            reportFigure (juce::String (c.name) + ", shown again to pads shown", nowMs() - reshown, "ms");
            host->setVisible (false);
            waitUntil ([] { return false; }, 500);
            return close();
        }

        case What::killWhileStarting:
            // The moment its process exists: the editor starts it when it is shown.
            ASSERT_TRUE (waitUntil ([&] { return ! helpers().empty(); }, stepLimitMs, 1)) << "no helper started";
            helper = helpers().front();
            break;

        case What::killWhileLoading:
        {
            // The moment the page's window (the helper's own, deepest in the editor's) is on the
            // screen: WebKit has yet to draw the page into it.
            ASSERT_TRUE (waitUntil ([&] { return ! helpers().empty(); }, stepLimitMs, 1)) << "no helper started";
            helper = helpers().front();
            ASSERT_TRUE (waitUntil (
                [&]
                {
                    view = screen.findWindowOfSize (page::width, page::height);
                    return view && owners.pidOf (view->window) == helper;
                },
                pageLimitMs, 5))
                << "the helper's window never showed";
            if (page::padsShown (screen.grab (view->screenBounds)))
                std::cout << "[note] " << c.name << ": the pads were already shown when the helper was killed"
                          << std::endl;
            reportFigure (juce::String (c.name) + ", open to the helper's window on the screen", nowMs() - opened,
                          "ms");
            break;
        }

        case What::killWithThePageShown:
            ASSERT_TRUE (padsShown (pageLimitMs)) << "the page never showed its pads";
            ASSERT_EQ (helpers().size(), 1u) << describeProcessesBelow (getpid());
            helper = helpers().front();
            break;
    }

    // The helper killed: the editor shows why it has no page, in place of the page, and goes on
    // working as an editor at a new size.
    const double killed = nowMs();
    ASSERT_EQ (::kill (helper, SIGKILL), 0);
    ASSERT_TRUE (
        waitUntil ([&] { return showsALineOfText (screen.grab (editor->getScreenBounds())); }, failureLineLimitMs, 50))
        << "the editor showed no line in place of its page";
    reportFigure (juce::String (c.name) + ", kill to the failure line", nowMs() - killed, "ms");
    EXPECT_FALSE (editortest::processExists (helper));
    EXPECT_TRUE (savePng (
        screen.grab (editor->getScreenBounds()),
        artifactsDir().getChildFile (
            juce::File::createLegalFileName ("vst3 " + juce::String (c.name)).replaceCharacter (' ', '-') + ".png")));

    editor->setSize (1000, 700);
    EXPECT_EQ (editor->getBounds().getWidth(), 1000);
    EXPECT_EQ (editor->getBounds().getHeight(), 700);
    EXPECT_TRUE (
        waitUntil ([&] { return showsALineOfText (screen.grab (editor->getScreenBounds())); }, failureLineLimitMs, 50))
        << "the editor showed no line at its new size";
    screen.click (editor->getScreenBounds().getCentre());
    waitUntil ([] { return false; }, 300);
    close();
}
} // namespace

TEST (Vst3EditorSurvival, HostLivesThroughEveryCloseAndEveryHelperDeath)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";
    const WindowOwners owners;
    ASSERT_TRUE (owners.isOpen()) << "no X display";
    ASSERT_TRUE (editortest::adoptOrphans());
    ASSERT_TRUE (editortest::waitUntilNoDescendants (goneLimitMs));

    auto plugin = loadBundle (rate, block);
    ASSERT_NE (plugin, nullptr) << RUMBARD_VST3_BUNDLE;
    plugin->prepareToPlay (rate, block);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto handlerBefore = installedHandler();
        std::optional<HostsOwnHandler> ownHandler;
        drive (*plugin, screen, owners, c, ownHandler);

        const double closed = nowMs();
        if (waitUntil ([] { return editortest::liveDescendants().empty(); }, goneLimitMs))
            reportFigure (juce::String (c.name) + ", close to all processes gone", nowMs() - closed, "ms");
        else
        {
            ADD_FAILURE() << editortest::liveDescendants().size() << " processes left behind:\n"
                          << describeProcessesBelow (getpid());
            // The next case starts without them.
            for (const auto pid : editortest::liveDescendants())
                ::kill (pid, SIGKILL);
            editortest::waitUntilNoDescendants (goneLimitMs);
        }

        if (ownHandler)
        {
            EXPECT_EQ (installedHandler(), &HostsOwnHandler::passOn) << "the host's own X error handler was replaced";
            ownHandler.reset();
        }
        EXPECT_EQ (installedHandler(), handlerBefore) << "the X error handler in place before was replaced";
    }

    plugin->releaseResources();
}
