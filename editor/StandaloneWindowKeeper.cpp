// JUCE's X11 declarations, to reach the display JUCE uses (its X functions are loaded at run time).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "StandaloneWindowKeeper.h"

namespace hm
{
namespace
{
// How often the window is looked at for the page's keyboard: a user who clicked the title bar
// or closed the menu and starts to play waits no longer than this.
constexpr int keyboardCheckMs = 200;

// A window manager can still move a new window after it has mapped it (openbox does, once the
// window's decorations are settled); for this long the window is put back on the screen.
constexpr double settlingMs = 3000.0;

// The component inside the page that takes the keyboard (the embedded view), when it is there.
juce::Component* keyboardTaker (juce::Component& page)
{
    if (page.getWantsKeyboardFocus())
        return &page;

    for (auto* child : page.getChildren())
        if (child->getWantsKeyboardFocus() && child->isShowing())
            return child;

    return nullptr;
}
} // namespace

StandaloneWindowKeeper::StandaloneWindowKeeper (juce::AudioProcessorEditor& e, juce::Component& p)
    : editor (e), page (p)
{
    watcher = std::make_unique<EditorWatcher> (editor, *this);
    windowChanged();
}

StandaloneWindowKeeper::~StandaloneWindowKeeper()
{
    watcher.reset();
    if (window != nullptr)
        window->removeComponentListener (this);
}

void StandaloneWindowKeeper::windowChanged()
{
    auto* top = editor.getTopLevelComponent();
    if (top == &editor || top->getPeer() == nullptr)
        top = nullptr;

    if (top == window)
        return;

    if (window != nullptr)
        window->removeComponentListener (this);

    window = top;
    stopTimer();

    if (window == nullptr)
        return;

    window->addComponentListener (this);

    // Once per window, when it goes on the screen: JUCE has placed it by then.
    if (! placed)
    {
        placed = true;
        shownAtMs = juce::Time::getMillisecondCounterHiRes();
        keepOnScreen();
    }

    tellSizeLimits();
    startTimer (keyboardCheckMs);
}

void StandaloneWindowKeeper::componentMovedOrResized (juce::Component&, bool, bool)
{
    tellSizeLimits();
}

void StandaloneWindowKeeper::componentBeingDeleted (juce::Component& c)
{
    if (&c == window)
    {
        window = nullptr;
        stopTimer();
    }
}

juce::BorderSize<int> StandaloneWindowKeeper::frame() const
{
    // JUCE's title bar and border around the editor, in the window's coordinates.
    const auto inside = window->getLocalArea (&editor, editor.getLocalBounds());
    return { inside.getY(), inside.getX(), window->getHeight() - inside.getBottom(),
             window->getWidth() - inside.getRight() };
}

void StandaloneWindowKeeper::keepOnScreen()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getBounds());
    if (display == nullptr)
        return;

    // A window manager's frame, if it draws one, is on the screen too.
    auto* peer = window->getPeer();
    const auto native =
        peer != nullptr && peer->getFrameSizeIfPresent() ? *peer->getFrameSizeIfPresent() : juce::BorderSize<int>();
    const auto outerFrame = frame().addedTo (native);
    const auto area = display->userArea;

    // Larger than the screen shows: the editor shrinks (down to its minimum) and the window with it.
    if (auto* limits = editor.getConstrainer())
    {
        const auto room = outerFrame.subtractedFrom (area);
        const auto width = juce::jlimit (limits->getMinimumWidth(),
                                         juce::jmax (limits->getMinimumWidth(), editor.getWidth()), room.getWidth());
        const auto height = juce::jlimit (
            limits->getMinimumHeight(), juce::jmax (limits->getMinimumHeight(), editor.getHeight()), room.getHeight());
        if (width != editor.getWidth() || height != editor.getHeight())
            editor.setSize (width, height);
    }

    // Then wholly inside the area, title bar first where it cannot all be.
    const auto outer = native.addedTo (window->getBounds());
    const auto x =
        juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - outer.getWidth()), outer.getX());
    const auto y =
        juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - outer.getHeight()), outer.getY());

    if (x != outer.getX() || y != outer.getY())
        window->setTopLeftPosition (window->getX() + x - outer.getX(), window->getY() + y - outer.getY());
}

void StandaloneWindowKeeper::tellSizeLimits()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    auto* limits = editor.getConstrainer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (peer == nullptr || limits == nullptr || display == nullptr)
        return;

    const auto around = frame();
    const auto scale = peer->getPlatformScaleFactor();
    const auto physical = [scale] (int logical) { return juce::roundToInt (logical * scale); };
    const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto& x11 = *juce::X11Symbols::getInstance();

    if (auto* hints = x11.xAllocSizeHints())
    {
        // With the place and size JUCE's own hints carry.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = bounds.getWidth();
        hints->height = bounds.getHeight();
        hints->min_width = physical (limits->getMinimumWidth() + around.getLeftAndRight());
        hints->min_height = physical (limits->getMinimumHeight() + around.getTopAndBottom());
        hints->max_width = physical (limits->getMaximumWidth() + around.getLeftAndRight());
        hints->max_height = physical (limits->getMaximumHeight() + around.getTopAndBottom());

        const auto windowId = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
        x11.xSetWMNormalHints (display, windowId, hints);
        x11.xFree (hints);
        x11.xFlush (display);
    }
}

bool StandaloneWindowKeeper::sizeLimitsShown() const
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (peer == nullptr || display == nullptr)
        return true;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto windowId = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    // The property's first item is the flags of the hints it holds.
    juce::XWindowSystemUtilities::GetXProperty hints (display, windowId, XA_WM_NORMAL_HINTS, 0, 1, false,
                                                      XA_WM_SIZE_HINTS);
    return hints.success && hints.actualFormat == 32 && hints.numItems >= 1
        && (*reinterpret_cast<const long*> (hints.data) & PMinSize) != 0;
}

void StandaloneWindowKeeper::timerCallback()
{
    if (window == nullptr)
        return;

    if (juce::Time::getMillisecondCounterHiRes() - shownAtMs < settlingMs)
        keepOnScreen();

    // JUCE writes the window's hints anew in more places than a move or resize.
    if (! sizeLimitsShown())
        tellSizeLimits();

    // The keyboard is the page's while the window is active, unless a menu or dialog has it or
    // it is inside another window; the window itself or its Options button holding it is left
    // from a click on the title bar or the menu.
    auto* top = dynamic_cast<juce::TopLevelWindow*> (window);
    if (top == nullptr || ! top->isActiveWindow() || ! page.isShowing()
        || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (focused == &page || page.isParentOf (focused)))
        return;
    if (focused != nullptr && focused != window && ! window->isParentOf (focused))
        return;

    if (auto* taker = keyboardTaker (page))
        taker->grabKeyboardFocus();
}
} // namespace hm
