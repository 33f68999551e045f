// Main of the test programs that run on the message thread JUCE's initialiser sets up, as a
// host's would, without showing anything: the editor's and the stress tests (whose web view
// reports that the page could not be shown, so they drive the provider, the listener and the
// batch builder directly) and the host tests (scanning, creating instances, preparing and the
// state calls all expect that thread).

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
