// Main of the test programs that show real web views (the web-view layer's, the editor window's
// and the editor life's): JUCE's message loop on the main thread, the real helper beside the
// executable, a virtual X server.
#include <juce_gui_extra/juce_gui_extra.h>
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

// WebKit keeps its data under the user's folders; each test program uses a scratch home of its own.
void useScratchDataFolders()
{
    const auto exe = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto home = exe.getParentDirectory().getChildFile (exe.getFileName() + "-home");
    home.getChildFile ("data").createDirectory();
    home.getChildFile ("cache").createDirectory();
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    useScratchDataFolders();
    XSetErrorHandler (ignoreXErrors);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
