#pragma once

#include <juce_graphics/juce_graphics.h>

struct _XDisplay;

// A plain X window of a program that is not JUCE, on a connection of its own: a host's window
// that holds a plug-in's window and does only what the test tells it (it never tells the
// plug-in of a new size).
namespace deliverables
{
class ForeignWindow
{
public:
    explicit ForeignWindow (juce::Rectangle<int> bounds); // mapped at once
    ~ForeignWindow();

    bool isOpen() const noexcept { return window != 0; }
    unsigned long id() const noexcept { return window; }

    // As a window manager resizes it.
    void resize (int width, int height);

private:
    ::_XDisplay* display = nullptr;
    unsigned long window = 0;

    JUCE_DECLARE_NON_COPYABLE (ForeignWindow)
};
} // namespace deliverables
