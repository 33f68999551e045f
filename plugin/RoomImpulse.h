#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The room's impulse: in each channel low-passed noise from a fixed seed that fades in over 300
// samples and dies away along a power curve, brought to a level that does not depend on the
// room's length (-58 dB RMS at 44.1 kHz, falling in proportion to the rate). The same length and
// rate always give the same impulse, sample for sample.
namespace hm
{
inline constexpr juce::int64 ROOM_SEED = 24301;
inline constexpr int ROOM_FADE_IN = 300;

// Two channels of floor(roomSeconds * sampleRate) samples.
juce::AudioBuffer<float> makeRoomImpulse (double roomSeconds, double sampleRate);

// The gain that brings an impulse of the given RMS to the room's level; an impulse with no
// usable power (empty, silent, below 0.000125, not a number) is scaled as one of 0.000125.
float roomImpulseGain (double rms, double sampleRate);
} // namespace hm
