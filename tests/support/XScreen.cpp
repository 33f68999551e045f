/*
 * Drives the virtual X display from outside JUCE on one connection of its own: it finds windows by
 * size or title, reads pixels off the root window, and sends pointer and key input through XTest.
 * The window searches go through visitWindows, whose trap absorbs errors from windows that vanish
 * during the walk. Requests about other programs' windows elsewhere are wrapped in their own
 * TrappedXErrors scopes. Every input method ends in an XSync, so the server has handled the events
 * before the caller looks at the result. The methods that check for a null display return an empty
 * result when the connection never opened.
 */
#include "XScreen.h"
#include "XErrorWatch.h"
#include "XWindowTree.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace deliverables
{
namespace
{
// A loaded virtual X server can refuse a new connection for a moment (XOpenDisplay then gives
// nothing, and says nothing); a second attempt a little later gets in.
::Display* openDisplay()
{
    // Up to 100 tries 100 ms apart, about ten seconds of waiting in all, before giving up with
    // nullptr.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (auto* d = XOpenDisplay (nullptr))
            return d;
        juce::Thread::sleep (100);
    }
    return nullptr;
}
} // namespace

XScreen::XScreen() : display (openDisplay())
{
    xerrors::nameConnection (display, "the test's own connection (XScreen)");
}

XScreen::~XScreen()
{
    if (display == nullptr)
        return;
    // The name is dropped before XCloseDisplay, while the pointer still identifies this
    // connection.
    xerrors::forgetConnection (display);
    XCloseDisplay (display);
}

void XScreen::flush() const
{
    // XSync sends every queued request and waits for the server's reply, so the server has
    // processed all of them; False keeps the events already queued.
    XSync (display, False);
}

std::optional<XScreen::Found> XScreen::findWindowOfSize (int width, int height) const
{
    if (display == nullptr)
        return std::nullopt;

    std::optional<Found> best;
    // It starts below 0, so any match at depth 0 wins. A later match replaces the best only when
    // it is strictly deeper, so among equally deep windows the first in walk order stays.
    int bestDepth = -1;
    visitWindows (display,
                  [&] (Window w, const XWindowAttributes& a, int depth)
                  {
                      // Returning false skips the whole subtree, since a window inside an unmapped
                      // or unviewable one cannot be on screen either.
                      if (a.map_state != IsViewable)
                          return false;
                      if (a.width == width && a.height == height && depth > bestDepth)
                      {
                          int x = 0, y = 0;
                          Window child = 0;
                          // The attributes give x and y relative to the parent, so the origin is
                          // translated into root (screen) coordinates. A failed translation means
                          // the window went after its attributes were read.
                          if (! XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child))
                              return false; // gone
                          best = Found { (unsigned long) w, { x, y, width, height } };
                          bestDepth = depth;
                      }
                      return true;
                  });
    return best;
}

std::optional<XScreen::Found> XScreen::findWindowNamed (const juce::String& title) const
{
    std::optional<Found> found;
    if (display == nullptr)
        return found;
    visitWindows (display,
                  [&] (Window w, const XWindowAttributes& a, int)
                  {
                      // JUCE names its windows in UTF-8 (a WM_NAME of type UTF8_STRING, which
                      // XFetchName does not read).
                      XTextProperty name {};
                      // The !found test keeps the first match and stops asking for names once one
                      // is found.
                      if (! found && a.map_state == IsViewable && XGetWMName (display, w, &name) != 0)
                      {
                          const juce::String text =
                              juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems);
                          // Only names of 8-bit format are compared as text.
                          if (name.format == 8 && text == title)
                              found = Found { (unsigned long) w, { a.x, a.y, a.width, a.height } };
                          if (name.value != nullptr)
                              XFree (name.value);
                      }
                      // Returning false keeps the walk at depth 0, where x and y are already
                      // relative to the root and so are screen coordinates.
                      return false; // top-level windows only
                  });
    return found;
}

juce::String XScreen::describeWindows() const
{
    if (display == nullptr)
        return "no display\n";

    juce::String out;
    visitWindows (display,
                  [&] (Window w, const XWindowAttributes& a, int depth)
                  {
                      // Smaller windows are left out of the text, but the visitor still returns
                      // true, so their children are walked and may be listed.
                      if (a.width >= 100 && a.height >= 100)
                      {
                          const char* state = a.map_state == IsViewable ? "viewable"
                              : a.map_state == IsUnviewable             ? "unviewable"
                                                                        : "unmapped";
                          // Each depth level adds two spaces. For example, a 640x480 window at
                          // 40,40 on depth 1 prints as "  0x… 640x480+40+40 viewable".
                          out << juce::String::repeatedString ("  ", depth) << "0x"
                              << juce::String::toHexString ((juce::int64) w) << " " << a.width << "x" << a.height << "+"
                              << a.x << "+" << a.y << " " << state << "\n";
                      }
                      return true;
                  });
    return out.isEmpty() ? juce::String ("no window of 100x100 or more\n") : out;
}

unsigned long XScreen::topLevelOf (unsigned long window) const
{
    const auto root = DefaultRootWindow (display);
    for (Window w = (Window) window;;)
    {
        const auto parent = parentOf (display, w);
        // Climbs parent by parent until the parent is the root. A failed query (the window is
        // gone) gives 0, and so does the root itself, whose parent is None.
        if (parent == 0)
            return 0; // gone
        if (parent == root)
            return (unsigned long) w;
        w = parent;
    }
}

juce::Image XScreen::grab (juce::Rectangle<int> area) const
{
    // The image is created cleared, so a missing display or a failed XGetImage yields a black
    // image of the requested size.
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    if (display == nullptr)
        return image;

    auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                         (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (x == nullptr)
        return image;

    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int px = 0; px < area.getWidth(); ++px)
        {
            // Each channel is masked and shifted down by 16, 8 or 0. With masks 0xff0000, 0xff00
            // and 0xff, the pixel 0x1d4f7a becomes red 0x1d, green 0x4f and blue 0x7a.
            const auto v = XGetPixel (x, px, y);
            out.setPixelColour (px, y,
                                juce::Colour ((juce::uint8) ((v & x->red_mask) >> 16),
                                              (juce::uint8) ((v & x->green_mask) >> 8),
                                              (juce::uint8) (v & x->blue_mask)));
        }
    XDestroyImage (x);
    return image;
}

void XScreen::moveTo (juce::Point<int> p) const
{
    // Screen -1 means the current screen, and a delay of CurrentTime (0) sends the motion at once.
    XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
    flush();
}

void XScreen::click (juce::Point<int> p) const
{
    moveTo (p);
    // Button 1, the left one, is pressed and released at the point just moved to.
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    flush();
}

void XScreen::drag (juce::Point<int> from, juce::Point<int> to) const
{
    constexpr int steps = 10;
    XTestFakeMotionEvent (display, -1, from.x, from.y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    flush();
    for (int i = 1; i <= steps; ++i)
    {
        // Integer steps along the line: from (0,0) to (100,50), step 3 lands on (30,15) and step
        // 10 exactly on the target.
        const auto p = from + (to - from) * i / steps;
        // The server delays each step by 20 ms, and each step is synced, so the moves arrive as
        // separate motion events.
        XTestFakeMotionEvent (display, -1, p.x, p.y, 20);
        flush();
    }
    XTestFakeButtonEvent (display, 1, False, 20);
    flush();
}

void XScreen::pressKey (const char* keysymName) const
{
    keyDown (keysymName);
    keyUp (keysymName);
}

void XScreen::keyDown (const char* keysymName) const
{
    // The keysym name is turned into a keysym, then into whatever keycode the server's keyboard
    // map gives it.
    XTestFakeKeyEvent (display, XKeysymToKeycode (display, XStringToKeysym (keysymName)), True, CurrentTime);
    flush();
}

void XScreen::keyUp (const char* keysymName) const
{
    XTestFakeKeyEvent (display, XKeysymToKeycode (display, XStringToKeysym (keysymName)), False, CurrentTime);
    flush();
}

void XScreen::focus (unsigned long topLevel) const
{
    // The window is another program's and may have gone (or not be viewable yet): then the focus
    // stays where it was, which the keys sent next show.
    const xerrors::TrappedXErrors goneOrHidden (display);
    // With RevertToParent, the focus goes to the window's parent if the window later becomes
    // unviewable.
    XSetInputFocus (display, (Window) topLevel, RevertToParent, CurrentTime);
    flush();
}

void XScreen::minimiseAndRestore (unsigned long topLevel, int minimisedMs) const
{
    {
        // Each scope ends with a round trip, so the unmap has been processed before the sleep
        // starts.
        const xerrors::TrappedXErrors gone (display);
        XUnmapWindow (display, (Window) topLevel);
        flush();
    }
    juce::Thread::sleep (minimisedMs);
    {
        const xerrors::TrappedXErrors gone (display);
        XMapWindow (display, (Window) topLevel);
        flush();
    }
    // A window manager gives the keyboard once the window is viewable again.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // Polls up to 100 times, 20 ms apart, about two seconds in all. A failed attributes
        // request means the window is gone and also ends the wait.
        XWindowAttributes attributes {};
        const xerrors::TrappedXErrors gone (display);
        if (XGetWindowAttributes (display, (Window) topLevel, &attributes) == 0 || attributes.map_state == IsViewable)
            break;
        juce::Thread::sleep (20);
    }
    // The focus is set even when the wait timed out or the window went, and the trap inside focus
    // absorbs the error then.
    focus (topLevel);
}

double XScreen::roundTripMs() const
{
    // The time of one XSync, which includes sending anything already queued.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    flush();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // The old file is removed first because JUCE's FileOutputStream appends to a file that already
    // exists.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace deliverables
