#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct _XDisplay;

// Where the keyboard's events land on the virtual display, watched from a connection of its own:
// for each press and release, the window that got it and whether the keyboard sent it or another
// program did (as the web view passes a key on to its host). Only windows that some program
// already takes key events on are watched, so the watch changes no event's way.
namespace deliverables
{
class KeyWatch
{
public:
    KeyWatch(); // opens $DISPLAY
    ~KeyWatch();

    struct Event
    {
        bool press = true;
        unsigned long window = 0; // 0: the keyboard itself, before the X server routes the event
        bool sentByAProgram = false;
        double atMs = 0; // when the watch read it (the test's clock)
    };

    // Takes in the windows made since the last call too: call it before each key.
    void watchWindows();

    // The events read since the last call.
    std::vector<Event> take();

    // The window that has the keyboard's focus now.
    unsigned long focus() const;

    // The window's parent (0 when there is none or the window has gone).
    unsigned long parentOf (unsigned long window) const;

private:
    ::_XDisplay* display = nullptr;
    int inputExtension = -1;
};
} // namespace deliverables
