// Main of the deliverables tests: JUCE's message loop on the main thread (the hosted plug-in's
// editor and timers run in it), a scratch home for everything the web view and the standalone
// application keep, and a virtual X server that looks like a desktop, where every X error
// fails the test it comes in, as the host's handler would end a host for it.

// Before JUCE's X11 declarations, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// JUCE's X11 declarations, to name the display the host's JUCE uses.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "XErrorWatch.h"
#include <cstdlib>

namespace
{
// The web view keeps its storage (the page's saved sounds) under the user's folders: each run
// starts from an empty one of its own, removed afterwards.
juce::File useScratchHome()
{
    char pattern[] = "/tmp/rumbard-deliverables-XXXXXX";
    const char* dir = mkdtemp (pattern);
    if (dir == nullptr)
        return {};
    setenv ("HOME", dir, 1);
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("XDG_CACHE_HOME");
    unsetenv ("XDG_CONFIG_HOME");
    return juce::File (dir);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto home = useScratchHome();
    const xerrors::XErrorWatch xErrors;

    int result = 0;
    const ::Display* display = nullptr;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        // The bundle carries a JUCE of its own, with a connection of its own.
        display = juce::XWindowSystem::getInstance()->getDisplay();
        xerrors::nameConnection (display, "the host's JUCE's connection");
        result = RUN_ALL_TESTS();
    }
    xerrors::forgetConnection (display);
    if (home != juce::File())
        home.deleteRecursively();
    // Errors of JUCE's start-up and shutdown are in no test's result.
    return xErrors.errorsOutsideTests() > 0 ? 1 : result;
}
