#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// When the JACK server goes away, JUCE's JACK device closes itself on JACK's thread and forgets its
// client, but the device manager goes on holding it as its open device: the settings show it open,
// and choosing it again there does nothing, as the manager takes the unchanged choice for the
// device it holds. This closes such a device in the manager and tells its listeners (the settings),
// so they show no device, and choosing the device again, once the server is back, opens a new
// client. Checks twice a second on the message thread; JUCE's device gives no notice of its own, so
// the check reads the state that JACK's thread has left in it.
namespace rumbard
{
class LostServerWatch : private juce::Timer
{
public:
    explicit LostServerWatch (juce::AudioDeviceManager& manager);
    ~LostServerWatch() override;

private:
    void timerCallback() override;

    juce::AudioDeviceManager& manager;
};
} // namespace rumbard
