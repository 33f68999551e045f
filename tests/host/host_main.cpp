// The host tests run on the message thread that JUCE's initialiser sets up, as a host's would:
// scanning, creating instances, preparing and the state calls all expect it.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
