#include "LostServerWatch.h"

namespace rumbard
{
LostServerWatch::LostServerWatch (juce::AudioDeviceManager& m) : manager (m)
{
    startTimer (500);
}

LostServerWatch::~LostServerWatch()
{
    stopTimer();
}

void LostServerWatch::timerCallback()
{
    // A JACK device without its client is closed and reports no sample rate; one that is merely
    // closed (no channels chosen) still has its client.
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr || device->getTypeName() != "JACK" || device->isOpen() || device->getCurrentSampleRate() > 0)
        return;
    manager.closeAudioDevice();
    manager.sendChangeMessage();
}
} // namespace rumbard
