// JUCE's X11 declarations, to reach the display JUCE uses (its X functions are loaded at run time).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "CornerResizer.h"

namespace hm
{
namespace
{
// JUCE's toFront asks a window manager to activate a window; a child window is raised among
// its siblings by X itself.
void raise (juce::ComponentPeer& peer)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    juce::X11Symbols::getInstance()->xMapRaised (display, window);
    juce::X11Symbols::getInstance()->xFlush (display);
}
} // namespace

CornerResizer::CornerResizer (juce::Component& e, juce::ComponentBoundsConstrainer* limits, juce::Component& c)
    : editor (e), cover (c), constrainer (limits)
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    watcher = std::make_unique<EditorWatcher> (editor, *this);
    cover.addComponentListener (this);
    place();
}

CornerResizer::~CornerResizer()
{
    cover.removeComponentListener (this);
    watcher.reset();
}

void CornerResizer::paint (juce::Graphics& g)
{
    // The editor's own background, and the grip of JUCE's resizer over it.
    g.fillAll (juce::Colour (0xff15110c));
    getLookAndFeel().drawCornerResizer (g, getWidth(), getHeight(), isMouseOverOrDragging(), isMouseButtonDown());
}

void CornerResizer::mouseDown (const juce::MouseEvent&)
{
    boundsAtPress = editor.getBounds();

    if (constrainer != nullptr)
        constrainer->resizeStart();
}

void CornerResizer::mouseDrag (const juce::MouseEvent& e)
{
    // The window stays where it was pressed until the button is released (see place), so the
    // distance holds; it is in the window's units, which a host's scale makes larger than the editor's.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&editor)
        / juce::Component::getApproximateScaleFactorForComponent (this);
    const auto moved = e.getOffsetFromDragStart().toFloat() / (scale > 0 ? scale : 1.0f);
    const auto wanted = boundsAtPress.withSize (boundsAtPress.getWidth() + juce::roundToInt (moved.x),
                                                boundsAtPress.getHeight() + juce::roundToInt (moved.y));

    if (constrainer != nullptr)
        constrainer->setBoundsForComponent (&editor, wanted, false, false, true, true);
    else
        editor.setBounds (wanted);
}

void CornerResizer::mouseUp (const juce::MouseEvent&)
{
    if (constrainer != nullptr)
        constrainer->resizeEnd();

    place();
}

void CornerResizer::place()
{
    auto* peer = editor.getPeer();

    if (peer == nullptr || ! editor.isShowing())
    {
        if (isOnDesktop())
            removeFromDesktop();
        parentWindow = nullptr;
        return;
    }

    // A window moved under a dragging pointer would shift the pointer's positions within it.
    if (isMouseButtonDown() && isOnDesktop() && parentWindow == peer->getNativeHandle())
        return;

    if (! isOnDesktop() || parentWindow != peer->getNativeHandle())
    {
        parentWindow = peer->getNativeHandle();
        addToDesktop (0, parentWindow);
    }

    // The editor's corner in its window's coordinates (a host's scale included).
    const auto area = editor.getLocalBounds().removeFromRight (size).removeFromBottom (size);
    setBounds (peer->getComponent().getLocalArea (&editor, area));
    setVisible (true);

    if (auto* own = getPeer())
        raise (*own);
}
} // namespace hm
