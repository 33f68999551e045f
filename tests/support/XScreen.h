#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

struct _XDisplay;

// The virtual X display as a person at the machine meets it: windows found by their size, real
// mouse and keyboard input through the XTest extension, and screenshots taken off the screen.
namespace deliverables
{
class XScreen
{
public:
    XScreen(); // opens $DISPLAY
    ~XScreen();

    bool isOpen() const noexcept { return display != nullptr; }

    // The window that shows the page: the deepest viewable window of exactly that size (the web
    // view's own window inside its embedders), in screen coordinates, with its X id.
    struct Found
    {
        unsigned long window = 0;
        juce::Rectangle<int> screenBounds;
    };
    std::optional<Found> findWindowOfSize (int width, int height) const;
    // The viewable top-level window of that title (a dialog's), in screen coordinates.
    std::optional<Found> findWindowNamed (const juce::String& title) const;

    // Every window of at least 100x100, nested as on the screen, with its geometry and whether
    // it is mapped and viewable: for a failure's message.
    juce::String describeWindows() const;

    // The top-level window (a child of the root) that holds the given window.
    unsigned long topLevelOf (unsigned long window) const;

    // What the screen shows in that area, as an RGB image.
    juce::Image grab (juce::Rectangle<int> screenArea) const;

    void click (juce::Point<int> screenPoint) const;
    void moveTo (juce::Point<int> screenPoint) const; // the pointer alone, no button
    // Presses the left button at one point, moves to the other in steps and releases it there.
    void drag (juce::Point<int> from, juce::Point<int> to) const;
    void pressKey (const char* keysymName) const; // "a", "Escape", ...: down and up again
    void keyDown (const char* keysymName) const;  // held until keyUp
    void keyUp (const char* keysymName) const;

    // Gives a top-level window the keyboard focus, as a click-to-focus window manager does when
    // the window is clicked (the virtual display runs none).
    void focus (unsigned long topLevel) const;

    // Unmaps a top-level window and maps it again, as a window manager minimises and restores it
    // (the virtual display runs none); the restored window gets the keyboard.
    void minimiseAndRestore (unsigned long topLevel, int minimisedMs) const;

    // How long the X server takes to answer this connection now, in ms.
    double roundTripMs() const;

private:
    void flush() const;

    ::_XDisplay* display = nullptr;
};

bool savePng (const juce::Image& image, const juce::File& file);
} // namespace deliverables
