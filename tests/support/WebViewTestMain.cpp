// Main of the test programs that show real web views (the web-view layer's, the editor window's
// and the editor life's): JUCE's message loop on the main thread, the real helper beside the
// executable, a virtual X server that looks like a desktop, where every X error fails the test
// it comes in, as a host's handler would end the host for it.

// Before JUCE's X11 declarations, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// JUCE's X11 declarations, to name the display JUCE uses.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_extra/juce_gui_extra.h>
#include "XErrorWatch.h"
#include <cstdlib>

namespace
{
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
    const xerrors::XErrorWatch xErrors;

    int result = 0;
    const ::Display* display = nullptr;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        display = juce::XWindowSystem::getInstance()->getDisplay();
        xerrors::nameConnection (display, "JUCE's connection");
        result = RUN_ALL_TESTS();
    }
    xerrors::forgetConnection (display);
    // Errors of JUCE's start-up and shutdown are in no test's result.
    return xErrors.errorsOutsideTests() > 0 ? 1 : result;
}
