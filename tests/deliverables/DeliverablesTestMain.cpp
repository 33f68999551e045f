// Main of the deliverables tests: JUCE's message loop on the main thread (the hosted plug-in's
// editor and timers run in it), a scratch home for everything the web view and the standalone
// application keep, and an X error handler for the virtual display.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <cstdlib>

namespace
{
// Without a window manager Xvfb answers some of JUCE's requests with errors; Xlib's default
// handler would end the program for them.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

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
    XSetErrorHandler (ignoreXErrors);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    if (home != juce::File())
        home.deleteRecursively();
    return result;
}
