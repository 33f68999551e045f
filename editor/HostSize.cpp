// JUCE's X11 declarations, to reach the display JUCE uses (its X functions are loaded at run time).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "HostSize.h"
#include "XErrorTrap.h"

namespace hm
{
namespace
{
// A host that resizes its window without a word is followed this much later at most.
constexpr int hostWindowCheckMs = 250;
} // namespace

HostSize::HostSize (juce::AudioProcessorEditor& e, juce::Component& c) : editor (e), corner (c)
{
    editor.addComponentListener (this);
    watcher = std::make_unique<EditorWatcher> (editor, *this);
    peerChanged();
}

HostSize::~HostSize()
{
    watcher.reset();
    editor.removeComponentListener (this);
}

juce::Component* HostSize::ownWindow() const
{
    // A host's own window (a DocumentWindow with its title bar) is not one.
    auto* parent = editor.getParentComponent();
    if (parent == nullptr || ! parent->isOnDesktop() || parent->getNumChildComponents() != 1
        || editor.getPosition() != juce::Point<int>() || dynamic_cast<juce::ResizableWindow*> (parent) != nullptr)
        return nullptr;
    return parent;
}

void HostSize::peerChanged()
{
    auto* peer = editor.getPeer();
    auto* handle = peer != nullptr ? peer->getNativeHandle() : nullptr;

    if (handle == lastPeer)
        return;

    lastPeer = handle;
    lastHostSize.reset();

    if (handle == nullptr)
        return stopTimer();

    startTimer (hostWindowCheckMs);

    // This runs inside the host's attach, before it asks for the view's size.
    if (! attachedOnce && juce::PluginHostType().isArdour())
        if (auto* limits = editor.getConstrainer())
        {
            const auto first = editor.getLocalBounds();
            editor.setSize (limits->getMinimumWidth(), limits->getMinimumHeight());
            juce::MessageManager::callAsync (
                [safe = juce::Component::SafePointer<juce::Component> (&editor), first]
                {
                    if (safe != nullptr)
                        safe->setSize (first.getWidth(), first.getHeight());
                });
        }

    attachedOnce = true;
}

void HostSize::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // By now JUCE has asked the host for the new size, and the host may have confirmed it.
    auto* own = ownWindow();
    if (! wasResized || own == nullptr)
        return;

    const auto wanted = own->getLocalArea (&editor, editor.getLocalBounds()).getSmallestIntegerContainer();
    if (own->getWidth() != wanted.getWidth() || own->getHeight() != wanted.getHeight())
        own->setSize (wanted.getWidth(), wanted.getHeight());
}

std::optional<juce::Rectangle<int>> HostSize::hostWindowSize() const
{
    auto* own = ownWindow();
    auto* peer = own != nullptr ? own->getPeer() : nullptr;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (peer == nullptr || display == nullptr)
        return std::nullopt;

    auto& x11 = *juce::X11Symbols::getInstance();
    const auto windowId = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // The host's window can go at any moment.
    web::XErrorTrap trap (display);

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x11.xQueryTree (display, windowId, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    if (children != nullptr)
        x11.xFree (children);
    if (parent == 0 || parent == root)
        return std::nullopt;

    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (x11.xGetGeometry (display, parent, &root, &x, &y, &width, &height, &border, &depth) == 0 || trap.sync())
        return std::nullopt;

    const auto scale = peer->getPlatformScaleFactor() * own->getDesktopScaleFactor();
    return juce::Rectangle<int> (juce::roundToInt (width / scale), juce::roundToInt (height / scale));
}

void HostSize::timerCallback()
{
    const auto size = hostWindowSize();
    if (! size.has_value() || size == lastHostSize)
        return;

    // Only a change of the host's window counts: while a resize the editor asked for is on its
    // way, the host's window still has the size it had.
    const auto changed = lastHostSize.has_value();
    lastHostSize = size;
    auto* own = ownWindow();

    if (! changed || own == nullptr || corner.isMouseButtonDown() || own->getLocalBounds() == *size)
        return;

    auto wanted = editor.getLocalArea (own, *size);
    if (auto* limits = editor.getConstrainer())
        wanted.setSize (juce::jlimit (limits->getMinimumWidth(), limits->getMaximumWidth(), wanted.getWidth()),
                        juce::jlimit (limits->getMinimumHeight(), limits->getMaximumHeight(), wanted.getHeight()));

    // JUCE's window then follows (componentMovedOrResized), and the host hears of the size the
    // editor took, which is its window's own where the limits allow.
    editor.setSize (wanted.getWidth(), wanted.getHeight());
}
} // namespace hm
